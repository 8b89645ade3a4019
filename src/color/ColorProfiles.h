// The working-space ICC profiles the library carries inside itself, one per
// colour space 0..6 of ImageDataColorProfileType, reached by file name.
#pragma once

#include <cstddef>

#include "core/ImageData.h"

namespace vusk {

// Bytes of the carried file whose name equals `name` exactly (case-sensitive),
// with its length stored through `size`. A null `size` gives null and writes
// nothing; an unknown name gives null with *size == 0.
const void* findEmbeddedFile(const char* name, std::size_t* size);

// True when the bytes are those of a carried profile that has been asked
// for already (one not yet asked for is not built for the comparison).
bool isMadeColorProfile(const void* data, std::size_t size);

// File name of the carried profile of a colour space ("sRGB.icc", ...), or
// null for a space without one (the mask type).
const char* embeddedColorProfileName(ImageDataColorProfileType type);

// The carried ICC profile of a colour space: sets `data` to its bytes and
// returns its length. A type outside 0..6 writes "Unsupported colorProfile"
// and returns 0 with `data` null.
std::size_t getEmbeddedColorProfile(const void*& data, ImageDataColorProfileType type);

}  // namespace vusk
