/*
 * Draws the same text from four threads at once, with a separate renderer, counter and image for
 * each, and then compares the images with one drawn afterwards on the main thread. Drawing state
 * shared between renderers could show up as a differing pixel.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "glrenderer/DebugTextRenderer.h"
#include "glrenderer/FpsCounter.h"

using namespace vusk;

// Each processor owns its renderer and counter, and processors run on threads
// of their own: renderers share no FreeType state, so they draw at once.
TEST(DebugTextRendererConcurrencyTest, RenderersOfDifferentOwnersDrawAtTheSameTime) {
    constexpr int kThreads = 4;
    const std::string text = "FPS: 29.970030\nres: 120x70";
    std::vector<std::shared_ptr<ImageDataRGBf>> images;
    for (int i = 0; i < kThreads; ++i)
        images.push_back(std::make_shared<ImageDataRGBf>(_Size<int>{120, 70}, PixelRGB<float>(0.0f), SRGB));
    {
        // The jthreads join when this inner block ends, so no image is read while a thread still
        // draws into it.
        std::vector<std::jthread> threads;
        // Each thread needs its own copy of i, because the loop variable changes while threads
        // run.
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                FpsCounter counter;
                DebugTextRenderer renderer;
                counter.stop();
                counter.text(true);
                renderer.drawText(images[i], text);
            });
    }
    const auto expected = std::make_shared<ImageDataRGBf>(_Size<int>{120, 70}, PixelRGB<float>(0.0f), SRGB);
    DebugTextRenderer().drawText(expected, text);
    for (int i = 0; i < kThreads; ++i)
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 120; ++x)
                ASSERT_EQ(images[i]->at(x, y), expected->at(x, y)) << "thread " << i << ": " << x << "," << y;
}
