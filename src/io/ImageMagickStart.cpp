#include "io/ImageMagickStart.h"

#include <unistd.h>

#include <boost/property_tree/ptree.hpp>

#include "io/CodecLibrary.h"

namespace vusk {

namespace {

std::string executablePath() {
    char buffer[2048];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string imageMagickStartPath(const boost::property_tree::ptree& tree) {
    if (const auto path = tree.get_optional<std::string>("ImageMagick_path")) return *path;
    return executablePath();
}

int initImageMagick(int unused) {
    // The module starts the codec library as it is loaded, once.
    codecLibrary();
    return unused;
}

}  // namespace vusk
