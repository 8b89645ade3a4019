// Modules found in the library's own folder: a module or entry that is not
// there gives a reason naming it, never a crash.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "core/LibraryModule.h"

namespace vusk {
namespace {

std::string libraryFolder() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&libraryModuleEntry), &self) == 0 || !self.dli_fname) return {};
    return std::filesystem::path(self.dli_fname).parent_path().string();
}

TEST(LibraryModule, EntriesAreFoundBesideTheLibraryOrTheReasonIsGiven) {
    struct Case {
        const char* module;
        const char* entry;
        bool found;
        std::string reason;  // what whyNot starts with
    };
    const std::string folder = libraryFolder();
    ASSERT_FALSE(folder.empty());
    const Case cases[] = {
        {"libvusk_dnn.so", "vuskReadTensorflowGraph", true, ""},
        {"libvusk_landmarks.so", "vuskReadLandmarkModel", true, ""},
        {"libvusk_landmarks.so", "vuskNoSuchEntry", false, folder + "/libvusk_landmarks.so has no vuskNoSuchEntry"},
        {"libvusk_absent_module.so", "vuskReadLandmarkModel", false,
         "cannot load " + folder + "/libvusk_absent_module.so"},
    };
    for (const Case& c : cases) {
        std::string whyNot;
        void* entry = libraryModuleEntry(c.module, c.entry, whyNot);
        EXPECT_EQ(entry != nullptr, c.found) << c.module << " " << c.entry << ": " << whyNot;
        EXPECT_EQ(whyNot.substr(0, c.reason.size()), c.reason) << c.module << " " << c.entry;
        if (c.found) {
            EXPECT_TRUE(whyNot.empty()) << whyNot;
        }
    }
}

}  // namespace
}  // namespace vusk
