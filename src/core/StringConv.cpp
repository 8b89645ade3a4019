/*
 * Converts text one code point at a time and raises std::range_error at the first that is not
 * valid, so no partial result is returned. Both directions refuse surrogates and values above
 * 0x10FFFF, so whatever one accepts the other turns back into the same text. Empty text gives
 * empty text.
 */
#include "core/StringConv.h"

#include <cstdint>
#include <stdexcept>

namespace vusk {

namespace {

// Being noreturn, it lets s2ws leave cp and len unset in the branch that calls it.
[[noreturn]] void badText(const char* what) { throw std::range_error(what); }

bool isSurrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

}  // namespace

std::wstring s2ws(const std::string& text) {
    std::wstring out;
    // Enough for any input, as each code point takes at least one byte.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = p[i];
        std::uint32_t cp;
        std::size_t len;
        if (lead < 0x80) {
            cp = lead;
            len = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            len = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            len = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            len = 4;
        } else {
            badText("s2ws: invalid UTF-8 lead byte");
        }
        // Must come before the loop below, which reads up to p[i + len - 1].
        if (n - i < len) badText("s2ws: truncated UTF-8 sequence");
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80) badText("s2ws: invalid UTF-8 continuation byte");
            // E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 that two bytes must reach, so each code point has a
        // single accepted spelling.
        if (cp < kMinForLength[len]) badText("s2ws: overlong UTF-8 sequence");
        if (cp > 0x10FFFF || isSurrogate(cp)) badText("s2ws: UTF-8 sequence is no Unicode scalar value");
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

std::string ws2s(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        // A negative wchar_t becomes a huge value here and fails the range check.
        const auto cp = static_cast<std::uint32_t>(wc);
        if (cp > 0x10FFFF || isSurrogate(cp)) badText("ws2s: wide text holds no Unicode scalar value");
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // 0xE9 gives C3 A9: the top bits 3, then the low six, 0x29.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace vusk
