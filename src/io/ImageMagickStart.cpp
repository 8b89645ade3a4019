#include "io/ImageMagickStart.h"

#include <Magick++.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>

#include <mutex>

#include "frame/Log.h"
#include "frame/Settings.h"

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
    static std::once_flag started;
    std::call_once(started, [] {
        const boost::property_tree::ptree& tree = settings();
        const std::string path = imageMagickStartPath(tree);
        Magick::InitializeMagick(path.c_str());
        if (verboseLevel() > 0)
            LogConsoleLine(LogMessageType::Comment, "Magick initialized! Path: " + path);
    });
    return unused;
}

}  // namespace vusk
