#include <gtest/gtest.h>

#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "color/ImageDataResample.h"
#include "common/WorkCountsOf.h"
#include "effects/tone/KavexDynamicContrastEffect.h"
#include "frame/EffectIds.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {
namespace {

using Image = ImageDataRGBf;

std::shared_ptr<Image> makeScene(int w, int h, float phase) {
    auto image = std::make_shared<Image>(_Size<int>(w, h), SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(w),
                        v = static_cast<float>(y) / static_cast<float>(h);
            image->at(x, y) = {0.1f + 1.1f * u * v, 0.2f + 0.3f * std::sin(5.0f * u + phase), 0.3f * v};
        }
    return image;
}

std::shared_ptr<KavexDynamicContrastEffect> makeEffect(_Size<int> canvas) {
    auto effect = std::make_shared<KavexDynamicContrastEffect>(effect_id::VUSKKavexDynamicContrastEffect);
    std::vector<Parameter> list = effect->getCurrentParameters();
    list[0].setValue(90);  // "Boost"
    effect->setParameters(list);
    auto t = std::make_shared<ImageTransformSettings>();
    t->canvasSize = canvas;
    t->regionRect = {0, 0, static_cast<float>(canvas.width), static_cast<float>(canvas.height)};
    t->outputSize = canvas;
    effect->setAdditionalSettings(std::make_shared<EffectAdditionalSettings>(t, false));
    return effect;
}

// Tiles of one picture, each with the picture's thumbnail, as a renderer
// hands them out.
void runTiles(const std::shared_ptr<Image>& picture, int columns, int rows, bool onThreads) {
    const int tw = picture->width() / columns, th = picture->height() / rows;
    const std::shared_ptr<const Image> thumb = resized(*picture, {picture->width() / 4, picture->height() / 4});
    const auto effect = makeEffect(picture->size());
    std::atomic<int> failures{0};
    const auto tileRun = [&](int i) {
        const _Rect<int> r{(i % columns) * tw, (i / columns) * th, tw, th};
        std::shared_ptr<const Image> in = picture->copy(r);
        auto out = std::make_shared<Image>(r.size(), PixelRGB<float>{}, SRGB);
        EffectCallContext ctx(in, out, thumb, r, nullptr, nullptr);
        // The effect itself: its wrapper rereads the effect's settings into
        // the object on every call, which tiles of one object must not race on.
        if (!effect->processImage(ctx)) ++failures;
    };
    if (onThreads) {
        std::vector<std::thread> threads;
        for (int i = 0; i < columns * rows; ++i) threads.emplace_back(tileRun, i);
        for (auto& t : threads) t.join();
    } else {
        // Tiles as tasks of the pool: a thread waiting inside the table build
        // must not take up another tile that waits for that very table.
        tbb::parallel_for(0, columns * rows, tileRun);
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(KavexDynamicContrastConcurrencyTest, TilesOfOnePictureShareOneTable) {
    DynamicContrastEngine& engine = KavexDynamicContrastEffect::engine();
    struct Case {
        const char* what;
        bool onThreads;
        int columns, rows;
    };
    const Case cases[] = {{"two threads", true, 2, 1}, {"pool tasks", false, 4, 3}};
    float phase = 0.0f;
    for (const Case& c : cases) {
        const std::uint64_t before = test::computations(&engine);
        runTiles(makeScene(160, 120, phase += 1.0f), c.columns, c.rows, c.onThreads);
        EXPECT_EQ(test::computations(&engine), before + 1) << c.what;
    }
}

}  // namespace
}  // namespace vusk
