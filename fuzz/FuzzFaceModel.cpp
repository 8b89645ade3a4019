// The face-landmark model loader on any bytes: a file that is no plausible
// predictor is refused with an exception before any large allocation.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzFile.h"
#include "faces/FaceModels.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vusk::fuzz::runOnOneCoreQuietly();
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
