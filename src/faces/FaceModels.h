// Loading of the process-wide face-landmark and segmentation models.
#pragma once

#include <cstddef>
#include <string>

namespace vusk {

// File name of the 68-point face-landmark predictor inside the resources folder.
extern const char* const kFaceLandmarksModelName;

// Reads the 68-point face-landmark predictor into the process-wide one and
// sets up the face detector. A file that is missing ("Unable to open <path>
// for reading."), unreadable or not a predictor, or a landmark module that
// cannot be loaded, throws a std::exception and leaves the loaded model as it
// was. The file's counts are checked against its size before anything is
// built, so a damaged file cannot make the loader take more memory than a few
// times its size.
void loadFaceLandmarksModel(const std::string& path);
// The same on a background thread: a load failure writes its guard line from
// there. Does nothing while a load is on its way or once a model is loaded.
void startFaceLandmarksModelLoad(const std::string& path);
// Records the model that the first detection loads: the predictor is about
// 100 MB and takes most of a core-second to read, which a run that never
// looks for faces should not pay. Nothing is read now.
void deferFaceLandmarksModelLoad(const std::string& path);
// Records that the model file at path is absent: the first detection that
// then finds no model tells the user once, on standard error (the log file
// alone for a quiet host), that no face can be found and why.
void noteFaceLandmarksModelAbsent(const std::string& path);
// Starts a deferred load, then waits for the load on its way, if any.
void waitForFaceLandmarksModel();
// True once a predictor has loaded (after waiting for a load on its way).
bool faceLandmarksModelLoaded();

// Loads the process-wide segmentation network from the resources folder;
// failures are logged and leave the network unloaded, nothing is thrown.
void loadSegmentationModel(const std::string& resourcesFolder);
bool segmentationModelLoaded();

}  // namespace vusk
