/*
 * Forwards segmentation model loading and the loaded check to segmentator, and defines the
 * landmark model's file name.
 */
#include "faces/FaceModels.h"

#include "faces/Segmentator.h"

namespace vusk {

const char* const kFaceLandmarksModelName = "face_model_68.dat";

void loadSegmentationModel(const std::string& resourcesFolder) { segmentator.load(resourcesFolder); }

bool segmentationModelLoaded() { return segmentator.initialized(); }

}  // namespace vusk
