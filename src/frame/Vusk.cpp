/*
 * Holds the process-wide context and drives start-up and tear-down. A full start-up publishes a
 * copy of the context, loads the settings, opens the log and then runs the registered steps; the
 * overload without arguments goes straight to the steps with null. The path functions join a name
 * to a folder of the published context, so they need a start-up with a context first.
 */
#include "frame/Vusk.h"

#include <cstdio>
#include <exception>

#include "core/FileUtils.h"
#include "core/Guard.h"
#include "core/RegisteredValue.h"
#include "frame/Profiler.h"
#include "frame/Settings.h"
#include "frame/StartupSteps.h"

namespace vusk {

namespace {

constexpr double kVersion = 0.37;

// The context of the last vuskInit. Start-up replaces it while other threads
// may be asking for paths; a reader keeps its own reference to the copy it got.
RegisteredValue<std::shared_ptr<SVuskContext>>& globalContext() {
    static RegisteredValue<std::shared_ptr<SVuskContext>> global;
    return global;
}

const std::string& versionText() {
    static const std::string text = [] {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%f", kVersion);
        return std::string(buf);
    }();
    return text;
}

// Built at load, like the other load-time texts.
[[maybe_unused]] const std::string& gVersionAtLoad = versionText();

}  // namespace

std::shared_ptr<SVuskContext> getVuskContext() { return globalContext().get(); }

double vuskVersionNumber() { return kVersion; }

std::string vuskVersionString() { return versionText(); }

InitErrorCode vuskInit(const SVuskContext& context) {
    // Published before anything else, so a step that asks for the global context or a resource
    // path already gets this one.
    globalContext().set(std::make_shared<SVuskContext>(context));
    settingsStore().loadSettings(appendPathWithString(context.settingsFolder, "settings.json"));
    // A log that throws a std::exception does not stop start-up: the text goes to the guard and
    // the steps still run.
    try {
        InitLog(context);
    } catch (const std::exception& e) {
        VUSK_GUARD(e.what());
    }
    runStartupSteps(&context);
    return INIT_OK;
}

InitErrorCode vuskInit() {
    runStartupSteps(nullptr);
    return INIT_OK;
}

void vuskTearDown() { runTearDownSteps(); }

void initFromApplicationResources(const char* folder, int length) {
    // Takes length bytes, so folder needs no terminating null; a negative length counts as 0 and
    // gives an empty base.
    const std::string base(folder, folder + (length > 0 ? length : 0));
    const std::string resources = base + "/resources/";
    const std::string settingsFolder = resources + "AppSupport";
    CameraProfilesPaths paths{resources + "/CamerasProfiles.plist", resources + "/CamerasProfiles.plist",
                              resources + "/CameraProfiles"};
    vuskInit(SVuskContext(settingsFolder, resources, paths, APPLICATION_CONTEXT_FROM_RESOURCES));
}

namespace {

// folder of the global context + "/" + name; the empty string without a context.
std::string contextPath(std::string SVuskContext::*folder, const std::string& name) {
    // This reference keeps the context alive while the path is built, even if another thread's
    // vuskInit replaces the global one.
    const auto context = getVuskContext();
    if (!context) {
        VUSK_GUARD("the library context is not set; call vuskInit first");
        return {};
    }
    return (*context).*folder + "/" + name;
}

}  // namespace

std::string getBundleResourceFilePath(std::string name) { return contextPath(&SVuskContext::resourcesFolder, name); }

std::string getBundleResourceFolderPath(std::string name) { return contextPath(&SVuskContext::resourcesFolder, name); }

std::string getOSXApplicationSupportFolderPath(std::string name) {
    return contextPath(&SVuskContext::settingsFolder, name);
}

}  // namespace vusk
