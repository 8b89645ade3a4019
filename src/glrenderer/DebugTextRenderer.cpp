#include "glrenderer/DebugTextRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <sstream>

#include "core/Guard.h"

namespace vusk {

namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr int kPixelSize = 14;
constexpr int kMargin = 4;

// Coverage of a glyph bitmap at (x, y), 0 outside it.
float coverageAt(const FT_Bitmap& b, int x, int y) {
    if (x < 0 || y < 0 || x >= static_cast<int>(b.width) || y >= static_cast<int>(b.rows)) return 0.0f;
    return static_cast<float>(b.buffer[y * b.pitch + x]) / 255.0f;
}

}  // namespace

DebugTextRenderer::DebugTextRenderer() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    FT_Face face = nullptr;
    if (FT_New_Face(library, kFontPath, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(library);
        return;
    }
    library_ = library;
    face_ = face;
}

DebugTextRenderer::~DebugTextRenderer() {
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

void DebugTextRenderer::drawText(std::shared_ptr<_ImageData<PixelRGB<float>>> image, const std::string& text) {
    if (!image || text.empty()) return;
    if (!face_) {
        VUSK_GUARD("The debug text font could not be loaded!");
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto face = static_cast<FT_Face>(face_);
    const int lineHeight = static_cast<int>(face->size->metrics.height >> 6);
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    std::istringstream lines(text);
    std::string line;
    int baseline = kMargin + ascender;
    while (std::getline(lines, line)) {
        int penX = kMargin;
        for (const unsigned char ch : line) {
            if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face->glyph;
            const FT_Bitmap& b = g->bitmap;
            const int left = penX + g->bitmap_left, top = baseline - g->bitmap_top;
            // A one-pixel dark outline first, then the white glyph.
            for (int y = -1; y <= static_cast<int>(b.rows); ++y)
                for (int x = -1; x <= static_cast<int>(b.width); ++x) {
                    const int ix = left + x, iy = top + y;
                    if (ix < 0 || iy < 0 || ix >= image->width() || iy >= image->height()) continue;
                    float outline = 0.0f;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) outline = std::max(outline, coverageAt(b, x + dx, y + dy));
                    const float a = coverageAt(b, x, y);
                    auto& p = image->at(ix, iy);
                    const float keep = (1.0f - outline);
                    p = {p.r * keep, p.g * keep, p.b * keep};
                    p = {p.r * (1.0f - a) + a, p.g * (1.0f - a) + a, p.b * (1.0f - a) + a};
                }
            penX += static_cast<int>(g->advance.x >> 6);
        }
        baseline += lineHeight;
    }
}

}  // namespace vusk
