#include "faces/DnnGraph.h"

#include "core/LibraryModule.h"

namespace vusk {

namespace {

struct LoadedModule {
    ReadTensorflowGraph read = nullptr;
    std::string whyNot;
};

LoadedModule loadModule() {
    LoadedModule module;
    module.read = reinterpret_cast<ReadTensorflowGraph>(
        libraryModuleEntry("libvusk_dnn.so", kReadTensorflowGraphEntry, module.whyNot));
    return module;
}

}  // namespace

ReadTensorflowGraph tensorflowGraphReader(std::string& whyNot) {
    static const LoadedModule module = loadModule();
    whyNot = module.whyNot;
    return module.read;
}

}  // namespace vusk
