// What this area offers the areas below it: the face and sky detection the
// image sources run for their deferred detections, and the loading of the
// landmark model when a detection first needs it and of the segmentation
// model at start-up.
#include "core/FileUtils.h"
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
    // The face model is optional: without it only the faces are not found,
    // which the log records; a run whose effects look for faces also says so
    // once. It is about 100 MB, so it loads when the first detection asks for
    // it and a run that never detects does not pay for it.
    const std::string faceModel = appendPathWithString(context->resourcesFolder, kFaceLandmarksModelName);
    if (fileExists(faceModel)) {
        deferFaceLandmarksModelLoad(faceModel);
    } else {
        LogWarning("No face-landmark model at %s: faces are not detected", faceModel.c_str());
        noteFaceLandmarksModelAbsent(faceModel);
    }
    loadSegmentationModel(context->resourcesFolder);
}

[[maybe_unused]] const bool kDetectorsRegistered = registerImageDetectors({detectFaceLandmarks, detectSky});
[[maybe_unused]] const bool kModelsRegistered = registerStartupStep({StartupStage::Models, loadModels, {}});

}  // namespace

}  // namespace vusk
