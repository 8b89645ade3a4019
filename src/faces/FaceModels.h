// Loading of the process-wide face-landmark and segmentation models.
#pragma once

#include <cstddef>
#include <string>

namespace vusk {

// Reads the 68-point face-landmark model; a missing, unreadable or empty file
// throws std::runtime_error.
void loadFaceLandmarksModel(const std::string& path);
bool faceLandmarksModelLoaded();

// Loads the process-wide segmentation network from the resources folder;
// failures are logged and leave the network unloaded, nothing is thrown.
void loadSegmentationModel(const std::string& resourcesFolder);
bool segmentationModelLoaded();

}  // namespace vusk
