// The 64-bit name hash: the key of packed camera-profile files and of the
// maker and lens names of the lens database. Callers canonise the text first;
// the hash takes its bytes as they are.
#pragma once

#include <cstdint>
#include <string>

namespace vusk {

// The Tiger compression function run over the text in zero-filled 64-byte
// blocks, without Tiger's padding or length block; the first state word is
// the answer. The empty text gives Tiger's first initial word. Its decimal
// text (std::to_string) names files.
std::uint64_t nameHash(const std::string& text);

}  // namespace vusk
