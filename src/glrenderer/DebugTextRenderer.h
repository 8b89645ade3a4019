// Draws the lines of debug text (frame rate, timings, settings) into an image
// in white, with the built-in font at a 32-pixel em.
#pragma once

#include <memory>
#include <string>

#include "core/ImageData.h"
#include "glrenderer/GlyphFace.h"
#include "processing/DebugOverlay.h"

namespace vusk {

// Blends white into `image` through the bitmap, its top-left corner at (x, y):
// coverage a = byte / 255 turns each channel v into (a - v) * a + v, unclamped.
// Pixels outside the image are skipped.
void blendGlyphBitmap(_ImageData<PixelRGB<float>>& image, const GlyphBitmap& bitmap, int x, int y);

class DebugTextRenderer : public IDebugTextRenderer {
public:
    // Opens face 0 of the built-in "Helvetica.ttc" through the glyph module;
    // without either nothing is drawn.
    DebugTextRenderer();
    ~DebugTextRenderer() override;
    DebugTextRenderer(const DebugTextRenderer&) = delete;
    DebugTextRenderer& operator=(const DebugTextRenderer&) = delete;

    bool isReady() const;
    // Line k of the text (split at '\n') has its baseline at row 32 * (k + 1)
    // and starts at column 0; each byte is a signed character code. Glyphs
    // past the image's edges are clipped.
    void drawText(std::shared_ptr<_ImageData<PixelRGB<float>>> image, const std::string& text) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vusk
