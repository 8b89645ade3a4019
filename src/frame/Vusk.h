// Start-up, tear-down and version of the library.
#pragma once

#include <string>

#include "frame/VuskContext.h"

namespace vusk {

double vuskVersionNumber();       // 0.37
std::string vuskVersionString();  // "0.370000"

// Full start-up: keeps a copy of the context, loads "settings.json", starts
// the log, loads the face and segmentation models, the camera profiles and
// the lens database, and registers the tiled processors. Returns 0; failures
// of single steps are reported on standard error or in the log.
InitErrorCode vuskInit(const SVuskContext& context);
// Only the lens database and the tiled processors; no context, settings or log.
InitErrorCode vuskInit();
// Releases the tiled-processor registry and the OpenCL devices and contexts.
void vuskTearDown();

// Context from one application folder: resources in <folder>/resources/,
// settings in <folder>/resources/AppSupport.
void initFromApplicationResources(const char* folder, int length);

// resourcesFolder + "/" + name, and settingsFolder + "/" + name. Without a
// context they give a guard message and the empty string.
std::string getBundleResourceFilePath(std::string name);
std::string getBundleResourceFolderPath(std::string name);
std::string getOSXApplicationSupportFolderPath(std::string name);

}  // namespace vusk
