// Start-up, tear-down and version of the library.
#pragma once

#include <string>

#include "core/Export.h"
#include "frame/VuskContext.h"

namespace vusk {

VUSK_API double vuskVersionNumber();       // 0.37
VUSK_API std::string vuskVersionString();  // "0.370000"

// Full start-up: keeps a copy of the context, loads "settings.json", starts
// the log, loads the face and segmentation models, the camera profiles and
// the lens database, and registers the tiled processors. Returns 0; failures
// of single steps are reported on standard error or in the log.
VUSK_API InitErrorCode vuskInit(const SVuskContext& context);
// Only the lens database and the tiled processors; no context, settings or log.
VUSK_API InitErrorCode vuskInit();
// Releases the tiled-processor registry and the OpenCL devices and contexts.
VUSK_API void vuskTearDown();

// Context from one application folder: resources in <folder>/resources/,
// settings in <folder>/resources/AppSupport.
VUSK_API void initFromApplicationResources(const char* folder, int length);

// resourcesFolder + "/" + name, and settingsFolder + "/" + name. Without a
// context they give a guard message and the empty string.
VUSK_API std::string getBundleResourceFilePath(std::string name);
VUSK_API std::string getBundleResourceFolderPath(std::string name);
VUSK_API std::string getOSXApplicationSupportFolderPath(std::string name);

}  // namespace vusk
