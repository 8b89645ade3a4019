// What this area offers the areas below it: the face and sky detection the
// image sources run for their deferred detections, and the loading of the
// landmark and segmentation models at start-up.
#include <exception>

#include "core/FileUtils.h"
#include "core/Guard.h"
#include "faces/FaceDetection.h"
#include "faces/FaceModels.h"
#include "faces/SkyDetection.h"
#include "frame/Log.h"
#include "frame/StartupSteps.h"
#include "io/ImageDetectors.h"

namespace vusk {

namespace {

void loadModels(const SVuskContext* context) {
    if (!context) return;
    try {
        // The face model is optional: without it only the face features are
        // off, which the log records instead of every run's terminal.
        const std::string faceModel = appendPathWithString(context->resourcesFolder, "face_model_68.dat");
        if (fileExists(faceModel)) loadFaceLandmarksModel(faceModel);
        else LogFileNote(LogMessageType::Warning, "no face-landmark model at " + faceModel + "; face features are off");
    } catch (const std::exception& e) {
        VUSK_GUARD(e.what());
    }
    loadSegmentationModel(context->resourcesFolder);
}

[[maybe_unused]] const bool kDetectorsRegistered = registerImageDetectors({detectFaceLandmarks, detectSky});
[[maybe_unused]] const bool kModelsRegistered = registerStartupStep({StartupStage::Models, loadModels, {}});

}  // namespace

}  // namespace vusk
