// Conversion between narrow UTF-8 text and wide text. Wide strings hold one
// code point per element (wchar_t is 32-bit here), so the conversion is
// UTF-8 <-> UTF-32.
#pragma once

#include <string>

namespace vusk {

// UTF-8 to wide text. Invalid UTF-8 (bad sequences, overlong forms, encoded
// surrogates, code points above U+10FFFF) raises std::range_error.
std::wstring s2ws(const std::string& text);

// Wide text to UTF-8. A surrogate or a value above U+10FFFF raises std::range_error.
std::string ws2s(const std::wstring& text);

}  // namespace vusk
