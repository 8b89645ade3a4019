#include "faces/FaceModels.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/FileUtils.h"
#include "frame/Log.h"

namespace vusk {

const char* const kSegmentationModelName = "segmentation_model.pb";

namespace {

struct ModelBytes {
    std::mutex mutex;
    std::vector<char> bytes;
};

ModelBytes& faceModel() {
    static ModelBytes m;
    return m;
}

ModelBytes& segmentationModel() {
    static ModelBytes m;
    return m;
}

std::vector<char> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Unable to open " + path);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) throw std::runtime_error("Empty model file " + path);
    return bytes;
}

}  // namespace

void loadFaceLandmarksModel(const std::string& path) {
    std::vector<char> bytes = readWholeFile(path);
    std::lock_guard lock(faceModel().mutex);
    faceModel().bytes = std::move(bytes);
}

bool faceLandmarksModelLoaded() {
    std::lock_guard lock(faceModel().mutex);
    return !faceModel().bytes.empty();
}

void loadSegmentationModel(const std::string& resourcesFolder) {
    const std::string path = appendPathWithString(resourcesFolder, kSegmentationModelName);
    try {
        std::vector<char> bytes = readWholeFile(path);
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
