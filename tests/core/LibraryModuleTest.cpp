// Modules found in the library's own folder, or, in a program that holds the
// library's objects itself as this one does, through the program's run path:
// a module or entry that is not there gives a reason naming it, never a crash.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <string>

#include "core/LibraryModule.h"

namespace vusk {
namespace {

// The folder of the module the loader found: the build folder, which the
// program's run path names.
std::string loadedFolder(const char* module) {
    void* handle = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return {};
    link_map* map = nullptr;
    const bool known = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name;
    const std::string folder = known ? std::filesystem::path(map->l_name).parent_path().string() : std::string();
    dlclose(handle);
    return folder;
}

TEST(LibraryModule, EntriesAreFoundThroughTheRunPathOrTheReasonIsGiven) {
    struct Case {
        const char* module;
        const char* entry;
        bool found;
        std::string reason;  // what whyNot starts with
    };
    const Case cases[] = {
        {"libvusk_dnn.so", "vuskReadTensorflowGraph", true, ""},
        {"libvusk_landmarks.so", "vuskReadLandmarkModel", true, ""},
        {"libvusk_landmarks.so", "vuskNoSuchEntry", false,
         std::string(VUSK_BINARY_DIR) + "/libvusk_landmarks.so has no vuskNoSuchEntry"},
        {"libvusk_absent_module.so", "vuskReadLandmarkModel", false, "cannot load libvusk_absent_module.so"},
    };
    for (const Case& c : cases) {
        std::string whyNot;
        void* entry = libraryModuleEntry(c.module, c.entry, whyNot);
        EXPECT_EQ(entry != nullptr, c.found) << c.module << " " << c.entry << ": " << whyNot;
        EXPECT_EQ(whyNot.substr(0, c.reason.size()), c.reason) << c.module << " " << c.entry;
        if (c.found) {
            EXPECT_TRUE(whyNot.empty()) << whyNot;
            // The build folder, where the modules are built beside libvusk.so.
            EXPECT_EQ(std::filesystem::canonical(loadedFolder(c.module)), std::filesystem::canonical(VUSK_BINARY_DIR))
                << c.module;
        }
    }
}

}  // namespace
}  // namespace vusk
