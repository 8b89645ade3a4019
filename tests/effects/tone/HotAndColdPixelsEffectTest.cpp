/*
 * Checks that HotAndColdPixelsEffect paints hot pixels red and cold ones blue, each only when its
 * switch is on, and leaves the others as they are. The limits are tested with greys whose luma
 * hits them exactly, found by repeating the effect's summation here. The remaining checks cover
 * in-place runs, the factory, a wrong output size and an empty image.
 */
#include "effects/tone/HotAndColdPixelsEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/EffectTestImages.h"
#include "common/TestUtil.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const PixelRGB<float> kRed{1, 0, 0};
const PixelRGB<float> kBlue{0, 0, 1};

float markLuma(float v) {
    // The order of the additions matters: float sums round after each step, so another order can
    // give a neighbouring value and miss the limit.
    float l = 0.7152f * v + 0.2126f * v;
    l += 0.0722f * v;
    return l;
}

// A grey whose luma, summed as the effect sums it, is exactly target.
float greyWithLuma(float target) {
    float v = target;
    // Moves v by one representable float at a time towards the target, at most 64 times. If
    // rounding skips the target, the loop ends and the check below fails.
    for (int step = 0; step < 64 && markLuma(v) != target; ++step)
        v = markLuma(v) < target ? std::nextafter(v, 2.0f) : std::nextafter(v, -1.0f);
    EXPECT_EQ(markLuma(v), target);
    return v;
}

std::shared_ptr<RgbImage> row(const std::vector<PixelRGB<float>>& pixels) {
    auto image = makeImage(static_cast<int>(pixels.size()), 1);
    for (std::size_t i = 0; i < pixels.size(); ++i) image->data()[i] = pixels[i];
    return image;
}

bool same(const PixelRGB<float>& a, const PixelRGB<float>& b) {
    // NaN compares unequal to itself, so an untouched NaN channel needs its own case.
    auto eq = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return eq(a.r, b.r) && eq(a.g, b.g) && eq(a.b, b.b);
}

TEST(HotAndColdPixels, MarksAtTheThresholdsAndNaNOnlyCold) {
    const float hot = greyWithLuma(0.98f), cold = greyWithLuma(0.01f);
    const PixelRGB<float> mid{0.5f, 0.2f, 0.7f}, nan{kNaN, 0.5f, 0.5f}, above{2.0f, 2.0f, 2.0f},
        below{-1.0f, -1.0f, -1.0f};
    const std::vector<PixelRGB<float>> in = {PixelRGB<float>(hot), PixelRGB<float>(cold), mid, nan, above, below};
    // Both limits are inclusive: luma 0.98 turns red and 0.01 turns blue. The middle pixel has a
    // luma of about 0.30 and stays in every case. With both switches on, the NaN pixel is blue.
    struct Case {
        bool hot, cold;
        std::vector<PixelRGB<float>> expected;
    } cases[] = {
        {false, false, in},
        {true, false, {kRed, PixelRGB<float>(cold), mid, nan, kRed, below}},
        {false, true, {PixelRGB<float>(hot), kBlue, mid, kBlue, above, kBlue}},
        {true, true, {kRed, kBlue, mid, kBlue, kRed, kBlue}},
    };
    for (const auto& c : cases) {
        HotAndColdPixelsEffect effect;
        effect.setShowHotPixels(c.hot);
        effect.setShowColdPixels(c.cold);
        const auto out = runEffect(effect, row(in));
        for (std::size_t i = 0; i < in.size(); ++i)
            EXPECT_TRUE(same(out->data()[i], c.expected[i])) << c.hot << c.cold << " pixel " << i;

        // In place gives the same.
        auto inPlace = row(in);
        // One image serves as input and output, so a pixel is overwritten as soon as it is marked.
        EffectCallContext ctx(inPlace, inPlace, nullptr, inPlace->rect(), nullptr, nullptr);
        EXPECT_TRUE(effect.processImageWrapper(ctx));
        for (std::size_t i = 0; i < in.size(); ++i) EXPECT_TRUE(same(inPlace->data()[i], c.expected[i]));
    }
}

TEST(HotAndColdPixels, HasNoParametersNoCreatorAndRefusesAnOutputOfAnotherSize) {
    HotAndColdPixelsEffect effect;
    EXPECT_EQ(effect.id(), "VUSKHotAndColdPixelsEffect");
    EXPECT_TRUE(effect.parameters().empty());
    std::shared_ptr<Effect> made;
    // The failed lookup happens inside the capture, which keeps what it writes to stderr out of
    // the test log.
    captureStderr([&] { made = EffectFactory::instance().makeEffectWithID(effect.id(), nullptr); });
    EXPECT_FALSE(made);

    effect.setShowHotPixels(true);
    auto in = makeImage(4, 2, PixelRGB<float>(1.0f));
    // The input is all white with hot marking on, so a processed pixel would be red; 0.25 shows
    // that the output was not written.
    auto out = makeImage(3, 2, PixelRGB<float>(0.25f));
    EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
    bool ok = true;
    const std::string err = captureStderr([&] { ok = effect.processImage(ctx); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("Output image doesn't match the input image"), std::string::npos);
    EXPECT_EQ(out->at(0, 0), PixelRGB<float>(0.25f));

    // Zero width means there is no pixel to process, which counts as success.
    auto empty = makeImage(0, 3);
    EffectCallContext none(empty, empty, nullptr, empty->rect(), nullptr, nullptr);
    EXPECT_TRUE(effect.processImage(none));
}

}  // namespace
