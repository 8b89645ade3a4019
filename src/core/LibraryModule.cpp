#include "core/LibraryModule.h"

#include <dlfcn.h>

#include <filesystem>

namespace vusk {

void* libraryModuleEntry(const char* moduleName, const char* entry, std::string& whyNot) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&libraryModuleEntry), &self) == 0 || !self.dli_fname) {
        whyNot = "the library's own folder is not known";
        return nullptr;
    }
    const std::string path = (std::filesystem::path(self.dli_fname).parent_path() / moduleName).string();
    // A module already loaded is found again, not loaded twice.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* error = dlerror();
        whyNot = "cannot load " + path + (error ? std::string(": ") + error : std::string());
        return nullptr;
    }
    void* found = dlsym(handle, entry);
    if (!found) whyNot = path + " has no " + entry;
    return found;
}

}  // namespace vusk
