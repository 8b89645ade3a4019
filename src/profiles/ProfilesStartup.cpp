// Loads the camera profiles (full start-up only) and the lens database when
// the library starts.
#include "frame/StartupSteps.h"
#include "profiles/CamerasProfiles.h"
#include "profiles/LensDatabase.h"

namespace vusk {

namespace {

void loadProfiles(const SVuskContext* context) {
    if (context) CamerasProfiles::instance().init(CameraProfilesPaths(context->cameraProfilesPaths));
    loadLensDatabase();
}

[[maybe_unused]] const bool kRegistered = registerStartupStep({StartupStage::Profiles, loadProfiles, {}});

}  // namespace

}  // namespace vusk
