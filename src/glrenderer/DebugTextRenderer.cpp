/*
 * Draws debug text by rendering each byte to a coverage bitmap and blending that into a float RGB
 * image. The constructor needs both the glyph module's entry and the built-in font; when either is
 * missing the face stays null and drawText leaves the image alone. Long lines are not wrapped.
 */
#include "glrenderer/DebugTextRenderer.h"

#include <cstdint>
#include <sstream>

#include "core/LibraryModule.h"
#include "frame/Log.h"
#include "glrenderer/BuiltinFonts.h"

namespace vusk {

namespace {

constexpr const char* kFontName = "Helvetica.ttc";
constexpr unsigned kEmPixels = 32;
constexpr int kLineStep = 32;

// The glyph module's entry, looked for once a process; a missing module is
// told in the log file once, and every renderer then draws nothing.
OpenGlyphFace glyphFaceOpener() {
    static const OpenGlyphFace open = [] {
        const LibraryModuleEntry module = findLibraryModuleEntry(kGlyphModule, kOpenGlyphFaceEntry);
        if (!module.entry)
            LogFileNote(LogMessageType::Error, "the debug text renderer is not available: " + module.whyNot);
        return reinterpret_cast<OpenGlyphFace>(module.entry);
    }();
    return open;
}

}  // namespace

void blendGlyphBitmap(_ImageData<PixelRGB<float>>& image, const GlyphBitmap& bitmap, int x, int y) {
    if (!bitmap.coverage) return;
    for (int c = 0; c < bitmap.width; ++c) {
        const int px = x + c;
        if (px < 0 || px >= image.width()) continue;
        for (int r = 0; r < bitmap.rows; ++r) {
            const int py = y + r;
            if (py < 0 || py >= image.height()) continue;
            // Rows start pitch bytes apart, not width. A byte of 51 gives a = 0.2, which turns a
            // channel of 0.5 into (0.2 - 0.5) * 0.2 + 0.5 = 0.44; 255 gives 1 and 0 changes
            // nothing.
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
    std::unique_ptr<GlyphFace> face;
};

DebugTextRenderer::DebugTextRenderer() : state_(std::make_unique<State>()) {
    const OpenGlyphFace open = glyphFaceOpener();
    if (!open) return;
    std::size_t size = 0;
    const unsigned char* data = findBuiltinFont(kFontName, &size);
    // The font bytes are a static array, so they outlive the face whether or not it keeps pointing
    // at them.
    if (data) state_->face.reset(open(data, size, 0));
}

DebugTextRenderer::~DebugTextRenderer() = default;

bool DebugTextRenderer::isReady() const { return state_->face != nullptr; }

void DebugTextRenderer::drawText(std::shared_ptr<_ImageData<PixelRGB<float>>> image, const std::string& text) {
    GlyphFace* face = state_->face.get();
    if (!face || !image || image->area() == 0) return;
    if (!face->setPixelSize(kEmPixels)) return;
    std::istringstream lines(text);
    std::string line;
    // An empty line still moves the baseline down by a step.
    for (int baseline = kLineStep; std::getline(lines, line); baseline += kLineStep) {
        long penX = 0, penY = baseline;
        for (const char byte : line) {
            // Bytes are signed codes, so those of 128 and above find no character and draw glyph 0.
            const auto code = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
            RenderedGlyph glyph;
            // A glyph that fails to render leaves the pen where it is, so the next one takes its
            // place.
            if (!face->render(code, glyph)) continue;
            // The bitmap hangs from its top edge: with the pen at (10, 32), left 2 and top 20, its
            // corner lands at (12, 12).
            blendGlyphBitmap(*image, glyph.bitmap, static_cast<int>(penX + glyph.left),
                             static_cast<int>(penY - glyph.top));
            penX += glyph.advanceX;
            penY += glyph.advanceY;
        }
    }
}

}  // namespace vusk
