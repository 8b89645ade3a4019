/*
 * Writes the dehaze run's intermediate data to files named after a stem and the image size. Each
 * writer builds its path through dehazeDumpPath and opens its own file, so the writers share no
 * state and can be called in any order; a second dump of the same size goes to the same path.
 */
#include "effects/detail/DehazeDumps.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <fstream>

#include "io/ImageMagickReader.h"

namespace vusk {

// Folder "out", stem "borders" and size 640 x 480 with "png" give "out/borders640x480.png".
std::string dehazeDumpPath(const std::string& folder, const char* stem, _Size<int> size, const char* extension) {
    return folder + "/" + stem + std::to_string(size.width) + "x" + std::to_string(size.height) + "." + extension;
}

void writeDehazeInputDump(const std::string& folder, const _ImageData<PixelRGB<float>>& image) {
    const std::string path = dehazeDumpPath(folder, "borders", image.size(), "png");
    // The dumps explain a run and never change it: a file that cannot be
    // written is skipped without a message, and a writer that throws does not
    // end the run.
    try {
        ImageMagickReader::writeImageToFile(image.copy(), path);
    } catch (const std::exception&) {
    }
}

void writeDehazeTransmissionDump(const std::string& folder, const _ImageData<float>& transmission) {
    const std::string path = dehazeDumpPath(folder, "transmission", transmission.size(), "txt");
    std::ofstream out(path);
    // The stream is tested before each row, so a file that did not open ends the loop at once.
    // std::endl flushes every row, which lets a failed write show at the next test.
    for (int y = 0; y < transmission.height() && out; ++y) {
        const float* row = transmission.row(y);
        for (int x = 0; x < transmission.width(); ++x) out << row[x] << ' ';
        out << std::endl;
    }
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
    // Writing to a stream that failed to open does nothing and throws nothing by default.
    out << records.dump(4);
}

}  // namespace vusk
