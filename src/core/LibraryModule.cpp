#include "core/LibraryModule.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace vusk {

namespace {

// The module file in the folders the program's own libraries are looked for
// in (LD_LIBRARY_PATH, its run path, the system's), in the loader's order;
// none when no folder holds it. Asked of the loader rather than left to
// dlopen, whose search follows the run path of whatever calls it (a
// sanitizer's runtime intercepts the call).
std::optional<std::string> inProgramFolders(const char* moduleName) {
    void* program = dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size{};
    if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return std::nullopt;
    std::vector<unsigned char> buffer(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) != 0) return std::nullopt;
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        std::error_code ec;
        const std::filesystem::path candidate =
            (std::filesystem::path(info->dls_serpath[i].dls_name) / moduleName).lexically_normal();
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
    return std::nullopt;
}

}  // namespace

void* libraryModuleEntry(const char* moduleName, const char* entry, std::string& whyNot) {
    Dl_info self{};
    link_map* object = nullptr;
    if (dladdr1(reinterpret_cast<const void*>(&libraryModuleEntry), &self, reinterpret_cast<void**>(&object),
                RTLD_DL_LINKMAP) == 0 ||
        !self.dli_fname || !object) {
        whyNot = "the library's own folder is not known";
        return nullptr;
    }
    // A program that holds the library's objects itself (the main program's
    // entry has no name) finds the modules where it finds its libraries; the
    // shared library looks in its own folder.
    std::string path;
    if (object->l_name == nullptr || object->l_name[0] == '\0') {
        const std::optional<std::string> found = inProgramFolders(moduleName);
        if (!found) {
            whyNot = std::string("cannot load ") + moduleName + ": it is in none of the program's library folders";
            return nullptr;
        }
        path = *found;
    } else {
        path = (std::filesystem::path(self.dli_fname).parent_path() / moduleName).string();
    }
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
