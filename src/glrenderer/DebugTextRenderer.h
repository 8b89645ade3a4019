// Draws lines of debug text (frame rate, timings, settings) into an image, in
// white with a dark outline so it stays readable on any content.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/ImageData.h"
#include "processing/DebugOverlay.h"

namespace vusk {

class DebugTextRenderer : public IDebugTextRenderer {
public:
    // Loads the built-in font; without it drawText reports and draws nothing.
    DebugTextRenderer();
    ~DebugTextRenderer() override;
    DebugTextRenderer(const DebugTextRenderer&) = delete;
    DebugTextRenderer& operator=(const DebugTextRenderer&) = delete;

    bool isReady() const { return face_ != nullptr; }
    // The text, split into lines at line ends, from the top-left corner down.
    void drawText(std::shared_ptr<_ImageData<PixelRGB<float>>> image, const std::string& text) override;

private:
    std::mutex mutex_;
    void* library_ = nullptr;  // FT_Library
    void* face_ = nullptr;     // FT_Face
};

}  // namespace vusk
