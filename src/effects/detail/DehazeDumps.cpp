#include "effects/detail/DehazeDumps.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <fstream>

#include "frame/Log.h"
#include "io/ImageMagickReader.h"

namespace vusk {

namespace {

void reportUnwritten(const std::string& path, const char* reason) {
    LogWarning("DehazeEffect cannot write %s: %s", path.c_str(), reason);
}

}  // namespace

std::string dehazeDumpPath(const std::string& folder, const char* stem, _Size<int> size, const char* extension) {
    return folder + "/" + stem + std::to_string(size.width) + "x" + std::to_string(size.height) + "." + extension;
}

void writeDehazeInputDump(const std::string& folder, const _ImageData<PixelRGB<float>>& image) {
    const std::string path = dehazeDumpPath(folder, "borders", image.size(), "png");
    try {
        if (!ImageMagickReader::writeImageToFile(image.copy(), path)) reportUnwritten(path, "the writer failed");
    } catch (const std::exception& e) {
        reportUnwritten(path, e.what());
    }
}

void writeDehazeTransmissionDump(const std::string& folder, const _ImageData<float>& transmission) {
    const std::string path = dehazeDumpPath(folder, "transmission", transmission.size(), "txt");
    std::ofstream out(path);
    for (int y = 0; y < transmission.height() && out; ++y) {
        const float* row = transmission.row(y);
        for (int x = 0; x < transmission.width(); ++x) out << row[x] << ' ';
        out << std::endl;
    }
    if (!out) reportUnwritten(path, "the file cannot be created or written");
}

void writeDehazePatchesDump(const std::string& folder, _Size<int> imageSize, const std::vector<PatchData>& patches) {
    const std::string path = dehazeDumpPath(folder, "patches", imageSize, "json");
    nlohmann::json records = nlohmann::json::array();
    for (const PatchData& p : patches) {
        records.push_back({{"channels_min",
                            {static_cast<double>(p.channels_min.r), static_cast<double>(p.channels_min.g),
                             static_cast<double>(p.channels_min.b)}},
                           {"dark_channel_value", static_cast<double>(p.dark_channel_value)},
                           {"transmission", static_cast<double>(p.transmission)}});
    }
    std::ofstream out(path);
    out << records.dump(4);
    out.flush();
    if (!out) reportUnwritten(path, "the file cannot be created or written");
}

}  // namespace vusk
