// A font face behind a small interface: the glyph rasteriser (FreeType, with
// the PNG and Brotli libraries under it) is loaded from a module of its own
// (libvusk_glyphs.so, beside the library) when the first debug text renderer
// is made, so a run that draws no debug text does not pay for loading it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vusk {

// An 8-bit coverage bitmap as the glyph rasteriser hands it out: `rows` rows
// of `width` bytes, `pitch` bytes apart.
struct GlyphBitmap {
    const unsigned char* coverage = nullptr;
    int width = 0;
    int rows = 0;
    int pitch = 0;
};

// One rendered glyph: its bitmap (coverage null when the face gave another
// kind than 8-bit coverage), the bitmap's offset from the pen (left, and up
// from the baseline to its top row) and the pen's advance, in whole pixels.
struct RenderedGlyph {
    GlyphBitmap bitmap;
    int left = 0;
    int top = 0;
    long advanceX = 0;
    long advanceY = 0;
};

class GlyphFace {
public:
    virtual ~GlyphFace() = default;
    // Sets the em size; false when the face cannot take it.
    virtual bool setPixelSize(unsigned emPixels) = 0;
    // Renders the glyph of the character code (glyph 0 when the face has no
    // such character); false when it cannot be loaded or rendered. The
    // coverage lives until the next render or the face's end.
    virtual bool render(std::uint32_t code, RenderedGlyph& glyph) = 0;
};

// The module's entry: face faceIndex of the font file held in memory (which
// must outlive the face), or null when it cannot be opened.
using OpenGlyphFace = GlyphFace* (*)(const unsigned char* data, std::size_t size, long faceIndex);
inline constexpr const char* kGlyphModule = "libvusk_glyphs.so";
inline constexpr const char* kOpenGlyphFaceEntry = "vuskOpenGlyphFace";

}  // namespace vusk
