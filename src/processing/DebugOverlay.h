// What the processor needs for its debug overlay: a frame-rate counter and a
// renderer that draws text into the result. Both are made by the renderer
// area above processing, which registers its makers when the library loads;
// without them the processor draws no overlay.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/ImageData.h"

namespace vusk {

class IFpsCounter {
public:
    virtual ~IFpsCounter() = default;
    // Restarts the timer of the current frame.
    virtual void start() = 0;
    // Ends the current frame and keeps its period.
    virtual void stop() = 0;
    // Takes one frame-rate sample and returns the frame-rate text; withCPU
    // adds a line with the period's times and processor load.
    virtual std::string text(bool withCPU) = 0;
};

class IDebugTextRenderer {
public:
    virtual ~IDebugTextRenderer() = default;
    // The text, split into lines at line ends, from the top-left corner down.
    virtual void drawText(std::shared_ptr<_ImageData<PixelRGB<float>>> image, const std::string& text) = 0;
};

struct DebugOverlayMakers {
    std::function<std::unique_ptr<IFpsCounter>()> fpsCounter;
    std::function<std::unique_ptr<IDebugTextRenderer>()> textRenderer;
};

// Replaces the registered makers; returns true so it can initialise a
// namespace-scope constant.
bool registerDebugOverlay(DebugOverlayMakers makers);

// New objects of the registered makers, or null without them.
std::unique_ptr<IFpsCounter> makeFpsCounter();
std::unique_ptr<IDebugTextRenderer> makeDebugTextRenderer();

}  // namespace vusk
