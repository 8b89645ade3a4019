// Modules the library loads from its own folder when a feature first needs
// them (they are built and installed beside it): a run that never uses the
// feature does not pay for loading the large libraries behind it.
#pragma once

#include <string>

namespace vusk {

// The module that reads files' metadata through exiv2.
inline constexpr const char* kMetadataModule = "libvusk_metadata.so";

// The entry named entry of the module file moduleName in the library's own
// folder (in a program that holds the library's objects itself: in the
// folders its libraries are found in, its run path among them), loaded on
// the first call and never unloaded (objects it makes may live until the
// process ends); null with the reason in whyNot when the module or its
// entry cannot be found.
void* libraryModuleEntry(const char* moduleName, const char* entry, std::string& whyNot);

// What one lookup found, for a caller that keeps it for the process (in a
// function-local static, so the module is looked for once).
struct LibraryModuleEntry {
    void* entry = nullptr;
    std::string whyNot;  // why entry is null
};

inline LibraryModuleEntry findLibraryModuleEntry(const char* moduleName, const char* entry) {
    LibraryModuleEntry found;
    found.entry = libraryModuleEntry(moduleName, entry, found.whyNot);
    return found;
}

}  // namespace vusk
