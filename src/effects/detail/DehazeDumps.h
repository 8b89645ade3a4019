// The files the dehaze effect writes into its debug folder when asked to: the
// input image, the cell-wise transmission map as numbers, and the cell
// records as JSON. A file that cannot be written is skipped without a
// message and the run goes on.
#pragma once

#include <string>
#include <vector>

#include "core/ImageData.h"
#include "effects/detail/DehazeEffect.h"

namespace vusk {

// "<folder>/<stem><width>x<height>.<extension>"; the '/' is added even when
// folder ends with one.
std::string dehazeDumpPath(const std::string& folder, const char* stem, _Size<int> size, const char* extension);

// The whole image as "borders<W>x<H>.png".
void writeDehazeInputDump(const std::string& folder, const _ImageData<PixelRGB<float>>& image);
// One line per row of the map, each value followed by a space.
void writeDehazeTransmissionDump(const std::string& folder, const _ImageData<float>& transmission);
// An array of {"channels_min", "dark_channel_value", "transmission"} objects
// in record order, indented by 4 and without a final newline.
void writeDehazePatchesDump(const std::string& folder, _Size<int> imageSize, const std::vector<PatchData>& patches);

}  // namespace vusk
