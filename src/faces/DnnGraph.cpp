#include "faces/DnnGraph.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace vusk {

namespace {

constexpr const char* kModuleName = "libvusk_dnn.so";

struct LoadedModule {
    ReadTensorflowGraph read = nullptr;
    std::string whyNot;
};

// The module beside the library's own file, as it is built and installed.
LoadedModule loadModule() {
    LoadedModule module;
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&tensorflowGraphReader), &self) == 0 || !self.dli_fname) {
        module.whyNot = "the library's own folder is not known";
        return module;
    }
    const std::string path = (std::filesystem::path(self.dli_fname).parent_path() / kModuleName).string();
    // Never unloaded: graphs made by it may live until the process ends.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* error = dlerror();
        module.whyNot = "cannot load " + path + (error ? std::string(": ") + error : std::string());
        return module;
    }
    module.read = reinterpret_cast<ReadTensorflowGraph>(dlsym(handle, kReadTensorflowGraphEntry));
    if (!module.read) module.whyNot = path + " has no " + kReadTensorflowGraphEntry;
    return module;
}

}  // namespace

ReadTensorflowGraph tensorflowGraphReader(std::string& whyNot) {
    static const LoadedModule module = loadModule();
    whyNot = module.whyNot;
    return module.read;
}

}  // namespace vusk
