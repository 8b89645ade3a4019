// The face-landmark model loader on any bytes: a file that is no plausible
// predictor is refused with an exception before any large allocation.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzFile.h"
#include "common/SmallFaceModel.h"
#include "faces/FaceModels.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vusk::fuzz::runOnOneCoreQuietly();
    // The first model that loads also unpacks the built-in face detector,
    // which takes seconds in this build: done here, outside the timed runs.
    const std::string model = vusk::test::smallFaceModelBytes();
    const vusk::fuzz::InputFile file("first_model.dat");
    vusk::loadFaceLandmarksModel(file.write(reinterpret_cast<const std::uint8_t*>(model.data()), model.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vusk::fuzz::InputFile file("face_model_68.dat");
    try {
        vusk::loadFaceLandmarksModel(file.write(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
