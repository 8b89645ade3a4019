#include "faces/FaceModels.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/FileUtils.h"
#include "faces/Segmentator.h"
#include "frame/Log.h"

namespace vusk {

namespace {

struct ModelBytes {
    std::mutex mutex;
    std::vector<char> bytes;
};

ModelBytes& faceModel() {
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

void loadFaceLandmarksModel(const std::string& path) {
    std::vector<char> bytes = readModelFile(path);
    std::lock_guard lock(faceModel().mutex);
    faceModel().bytes = std::move(bytes);
}

bool faceLandmarksModelLoaded() {
    std::lock_guard lock(faceModel().mutex);
    return !faceModel().bytes.empty();
}

void loadSegmentationModel(const std::string& resourcesFolder) { segmentator.load(resourcesFolder); }

bool segmentationModelLoaded() { return segmentator.initialized(); }

}  // namespace vusk
