// What the host tells the library at start-up: where its settings, logs and
// resources live and which camera-profile data to use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Export.h"

namespace vusk {

struct VUSK_API CameraProfilesPaths {
    std::string profilesListPath;        // property list of camera profiles
    std::string externalProfilesFolder;  // profile files supplied from outside
    std::string internalProfilesFolder;  // the library's own profile files
};

// Which host application variant runs the library.
enum ApplicationContext : std::int32_t {
    APPLICATION_CONTEXT_DEFAULT = 0,
    APPLICATION_CONTEXT_1 = 1,
    APPLICATION_CONTEXT_FROM_RESOURCES = 2,
};

enum InitErrorCode : std::int32_t {
    INIT_OK = 0,
};

struct VUSK_API SVuskContext {
    SVuskContext(const std::string& settings, const std::string& resources, const CameraProfilesPaths& paths,
                 ApplicationContext application)
        : settingsFolder(settings),
          resourcesFolder(resources),
          cameraProfilesPaths(paths),
          applicationContext(application) {}
    SVuskContext(const SVuskContext&) = default;
    SVuskContext(SVuskContext&& other) : SVuskContext(static_cast<const SVuskContext&>(other)) {}
    SVuskContext& operator=(const SVuskContext&) = default;
    ~SVuskContext() = default;

    std::string settingsFolder;   // holds "settings.json"; the "Logs" folder is made in it
    std::string resourcesFolder;  // read-only resources: models, lens database
    CameraProfilesPaths cameraProfilesPaths;
    ApplicationContext applicationContext;
};

// The process-wide context: empty until the first vuskInit with a context.
VUSK_API std::shared_ptr<SVuskContext> getVuskContext();

}  // namespace vusk
