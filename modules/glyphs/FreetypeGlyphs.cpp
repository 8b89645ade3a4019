// The glyph module: FreeType's calls for the debug text renderer. It needs no
// symbol of the library.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <new>

#include "glrenderer/GlyphFace.h"

namespace {

// Renders single characters from a font held in memory. The exported function opens the library
// and the face and gives both to this object, which releases them. A caller sets the pixel size
// first, then calls render for each character; both work on the one face, so calls must not
// overlap.
class FreetypeFace final : public vusk::GlyphFace {
public:
    FreetypeFace(FT_Library library, FT_Face face) : library_(library), face_(face) {}
    ~FreetypeFace() override {
        // The face goes first, since it belongs to the library handle.
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FreetypeFace(const FreetypeFace&) = delete;
    FreetypeFace& operator=(const FreetypeFace&) = delete;

    bool setPixelSize(unsigned emPixels) override { return FT_Set_Pixel_Sizes(face_, emPixels, 0) == 0; }

    bool render(std::uint32_t code, vusk::RenderedGlyph& glyph) override {
        // A character the face lacks gives index 0, the font's missing-glyph shape, and is
        // rendered like any other.
        const FT_UInt index = FT_Get_Char_Index(face_, code);
        if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) return false;
        if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
        const FT_GlyphSlot slot = face_->glyph;
        // These pixels belong to the face's single slot, and the next load overwrites them.
        const FT_Bitmap& b = slot->bitmap;
        // Only 8-bit coverage is handed out; a face's embedded one-bit bitmaps are not.
        glyph.bitmap = {b.pixel_mode == FT_PIXEL_MODE_GRAY ? b.buffer : nullptr, static_cast<int>(b.width),
                        static_cast<int>(b.rows), b.pitch};
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        // Advances come in 64ths of a pixel: 704 >> 6 gives 11.
        glyph.advanceX = slot->advance.x >> 6;
        glyph.advanceY = slot->advance.y >> 6;
        return true;
    }

private:
    FT_Library library_;
    FT_Face face_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vusk::GlyphFace* vuskOpenGlyphFace(const unsigned char* data,
                                                                                     std::size_t size, long faceIndex) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    FT_Face face = nullptr;
    // FreeType reads from this memory without copying it, so the caller must keep it alive as long
    // as the returned face.
    if (!data || FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), faceIndex, &face) != 0) {
        FT_Done_FreeType(library);
        return nullptr;
    }
    auto* opened = new (std::nothrow) FreetypeFace(library, face);
    // With no object made, nothing else would release the two handles.
    if (!opened) {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    return opened;
}
