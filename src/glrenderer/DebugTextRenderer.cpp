#include "glrenderer/DebugTextRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <sstream>

#include "glrenderer/BuiltinFonts.h"

namespace vusk {

namespace {

constexpr const char* kFontName = "Helvetica.ttc";
constexpr FT_UInt kEmPixels = 32;
constexpr int kLineStep = 32;

}  // namespace

void blendGlyphBitmap(_ImageData<PixelRGB<float>>& image, const GlyphBitmap& bitmap, int x, int y) {
    if (!bitmap.coverage) return;
    for (int c = 0; c < bitmap.width; ++c) {
        const int px = x + c;
        if (px < 0 || px >= image.width()) continue;
        for (int r = 0; r < bitmap.rows; ++r) {
            const int py = y + r;
            if (py < 0 || py >= image.height()) continue;
            const float a = static_cast<float>(bitmap.coverage[static_cast<std::ptrdiff_t>(r) * bitmap.pitch + c]) *
                            (1.0f / 255.0f);
            PixelRGB<float>& p = image.at(px, py);
            // White whose grey level and opacity are both the coverage.
            p.r = (a - p.r) * a + p.r;
            p.g = (a - p.g) * a + p.g;
            p.b = (a - p.b) * a + p.b;
        }
    }
}

struct DebugTextRenderer::State {
    FT_Face face = nullptr;
    FT_Library library = nullptr;
};

DebugTextRenderer::DebugTextRenderer() : state_(std::make_unique<State>()) {
    if (FT_Init_FreeType(&state_->library) != 0) {
        state_->library = nullptr;
        return;
    }
    std::size_t size = 0;
    const unsigned char* data = findBuiltinFont(kFontName, &size);
    if (!data || FT_New_Memory_Face(state_->library, data, static_cast<FT_Long>(size), 0, &state_->face) != 0)
        state_->face = nullptr;
}

DebugTextRenderer::~DebugTextRenderer() {
    if (state_->face) FT_Done_Face(state_->face);
    if (state_->library) FT_Done_FreeType(state_->library);
}

bool DebugTextRenderer::isReady() const { return state_->face != nullptr; }

void DebugTextRenderer::drawText(std::shared_ptr<_ImageData<PixelRGB<float>>> image, const std::string& text) {
    const FT_Face face = state_->face;
    if (!face || !image || image->area() == 0) return;
    if (FT_Set_Pixel_Sizes(face, kEmPixels, 0) != 0) return;
    std::istringstream lines(text);
    std::string line;
    for (int baseline = kLineStep; std::getline(lines, line); baseline += kLineStep) {
        FT_Pos penX = 0, penY = baseline;
        for (const char byte : line) {
            // Bytes are signed codes, so those of 128 and above find no character and draw glyph 0.
            const auto code = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
            const FT_UInt index = FT_Get_Char_Index(face, code);
            if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
            const FT_GlyphSlot glyph = face->glyph;
            const FT_Bitmap& b = glyph->bitmap;
            // Only 8-bit coverage is read; a face's embedded one-bit bitmaps are not.
            if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
                blendGlyphBitmap(*image, {b.buffer, static_cast<int>(b.width), static_cast<int>(b.rows), b.pitch},
                                 static_cast<int>(penX + glyph->bitmap_left),
                                 static_cast<int>(penY - glyph->bitmap_top));
            penX += glyph->advance.x >> 6;
            penY += glyph->advance.y >> 6;
        }
    }
}

}  // namespace vusk
