#include "faces/FaceModels.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/FileUtils.h"
#include "frame/Log.h"

namespace vusk {

const char* const kSegmentationModelName = "segmentation_model.pb";
const char* const kFaceLandmarksModelName = "face_model_68.dat";

namespace {

struct ModelBytes {
    std::mutex mutex;
    std::vector<char> bytes;
};

ModelBytes& segmentationModel() {
    static ModelBytes m;
    return m;
}

// A model file's bytes; an empty file is as useless as a missing one.
std::vector<char> readModelFile(const std::string& path) {
    ByteStream stream;
    if (!readWholeFile(stream, path)) throw std::runtime_error("Unable to open " + path);
    if (stream.length == 0) throw std::runtime_error("Empty model file " + path);
    const char* begin = reinterpret_cast<const char*>(stream.data());
    return std::vector<char>(begin, begin + stream.length);
}

}  // namespace

void loadSegmentationModel(const std::string& resourcesFolder) {
    const std::string path = appendPathWithString(resourcesFolder, kSegmentationModelName);
    try {
        std::vector<char> bytes = readModelFile(path);
        std::lock_guard lock(segmentationModel().mutex);
        segmentationModel().bytes = std::move(bytes);
    } catch (const std::exception& e) {
        LogError("Cannot load model from: %s. %s", path.c_str(), e.what());
    }
}

bool segmentationModelLoaded() {
    std::lock_guard lock(segmentationModel().mutex);
    return !segmentationModel().bytes.empty();
}

}  // namespace vusk
