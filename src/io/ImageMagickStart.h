// One-time start of the image codec library.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <string>

namespace vusk {

// The path the codec library is started with: "ImageMagick_path" of the tree,
// or, without that key, the full path of the running executable (empty when
// it cannot be read).
std::string imageMagickStartPath(const boost::property_tree::ptree& tree);

// Starts the codec library once per process with imageMagickStartPath of the
// settings tree; with "verbose_level" above 0 it writes
// "Magick initialized! Path: <path>" on standard output. Every decoding and
// writing path calls it first; later calls return at once. Returns its
// argument unchanged.
int initImageMagick(int unused = 0);

}  // namespace vusk
