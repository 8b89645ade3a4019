/*
 * Looks the module's entry up once per process; later calls hand back the same stored pointer and
 * reason.
 */
#include "faces/DnnGraph.h"

#include "core/LibraryModule.h"

namespace vusk {

ReadTensorflowGraph tensorflowGraphReader(std::string& whyNot) {
    static const LibraryModuleEntry module = findLibraryModuleEntry("libvusk_dnn.so", kReadTensorflowGraphEntry);
    whyNot = module.whyNot;
    return reinterpret_cast<ReadTensorflowGraph>(module.entry);
}

}  // namespace vusk
