#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "effects/color/SegmentationEffect.h"
#include "faces/SkyDetection.h"

namespace vusk {
namespace {

using test::RgbImage;

// A network that labels the left third of the image 3, the middle third by
// columns 2, 26, 49, 85 in turn, and the rest 7; it records the size it saw.
struct FakeNetwork {
    // Counts the runs, so a test can prove that the network was never asked.
    int calls = 0;
    _Size<int> seen;
    SegmentationRunner runner() {
        // The callable keeps a pointer to this object, so the network has to outlive every run of
        // the effect that holds it. The tests declare it before the effect for that reason.
        return [this](std::shared_ptr<const _ImageData<PixelRGB<float>>> image, std::vector<std::int64_t>& labels) {
            ++calls;
            seen = image->size();
            const int w = image->width();
            // Overwrites whatever the vector held, with one label per pixel in row order; the loop
            // then relabels the left and middle thirds. At a width of 513 the borders are at
            // columns 171 and 342.
            labels.assign(image->area(), 7);
            for (std::size_t i = 0; i < labels.size(); ++i) {
                const int x = static_cast<int>(i % static_cast<std::size_t>(w));
                if (x < w / 3)
                    labels[i] = 3;
                else if (x < 2 * w / 3)
                    labels[i] = std::vector<std::int64_t>{2, 26, 49, 85}[static_cast<std::size_t>(x % 4)];
            }
            return true;
        };
    }
};

// The output is filled with 9, which no input here contains, so untouched pixels can be told from
// copied and painted ones. Success goes to the caller through ok, since some tests expect a
// failure.
std::shared_ptr<RgbImage> run(SegmentationEffect& effect, const std::shared_ptr<RgbImage>& input, bool* ok) {
    auto output = test::makeImage(input->width(), input->height(), PixelRGB<float>(9.0f));
    EffectCallContext ctx(input, output, nullptr, {0, 0, input->width(), input->height()}, nullptr, nullptr);
    *ok = effect.processImageWrapper(ctx);
    return output;
}

void setObject(Effect& effect, float value) { test::setSlider(effect, "Object", value); }

// The longer side is scaled to 513, upwards too, and the shorter one follows with its fraction cut
// off: 50 * 513 / 100 = 256.5 gives 256. A very thin image can end with a side of 0, as 1 x 700
// does.
TEST(SegmentationEffectTest, TheNetworkSeesTheLongerSideAt513) {
    struct Case {
        _Size<int> in, network;
    };
    const Case cases[] = {
        {{100, 50}, {513, 256}}, {{50, 100}, {256, 513}}, {{513, 513}, {513, 513}}, {{1, 700}, {0, 513}}};
    for (const Case& c : cases) EXPECT_EQ(segmentationSize(c.in.width, c.in.height), c.network) << c.in;
    FakeNetwork network;
    SegmentationEffect effect(network.runner());
    setObject(effect, 10);
    bool ok = false;
    run(effect, test::makeImage(100, 50, PixelRGB<float>(0.5f)), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(network.seen, (_Size<int>{513, 256}));
}

TEST(SegmentationEffectTest, ObjectsPaintTheirLabelsRedOverTheInput) {
    // 150 x 100 has radius 0: the class mask is only resized.
    const auto input =
        test::makeImage(150, 100, [](int, int y) { return PixelRGB<float>(0.1f, 0.4f + y * 0.001f, 0.6f); });
    struct Case {
        float object;
        bool leftRed, middleRed;
    };
    // Object 10 covers label 3, object 60 covers the mixed labels of the middle third, and object
    // 20 is valid but covers nothing here, so the run succeeds without paint.
    const Case cases[] = {{10, true, false}, {60, false, true}, {20, false, false}};
    for (const Case& c : cases) {
        FakeNetwork network;
        SegmentationEffect effect(network.runner());
        setObject(effect, c.object);
        bool ok = false;
        const auto out = run(effect, input, &ok);
        ASSERT_TRUE(ok) << c.object;
        // Exact values are required, so a half-blended red does not count. At 150 pixels wide the
        // network image is 3.42 times larger: columns 10, 75 and 140 land near 34, 256 and 479,
        // well inside their thirds.
        const auto isRed = [&](int x, int y) {
            const PixelRGB<float> p = out->at(x, y);
            return p.r == 1.0f && p.g == 0.0f && p.b == 0.0f;
        };
        EXPECT_EQ(isRed(10, 50), c.leftRed) << c.object;
        EXPECT_EQ(isRed(75, 50), c.middleRed) << c.object;
        EXPECT_FALSE(isRed(140, 50)) << c.object;
        EXPECT_EQ(std::memcmp(&out->at(140, 50), &input->at(140, 50), sizeof(PixelRGB<float>)), 0)
            << "unpainted pixels are the input's, not the output's old content";
    }
}

TEST(SegmentationEffectTest, UnknownObjectsAndAMissingNetworkFailOrCopyCleanly) {
    const auto input = test::makeImage(40, 30, PixelRGB<float>(0.25f, 0.5f, 0.75f));
    // These values belong to no object. The effect must fail before the network is run and before
    // the output is touched.
    for (float object : {0.0f, 15.0f, 100.0f}) {
        FakeNetwork network;
        SegmentationEffect effect(network.runner());
        setObject(effect, object);
        bool ok = true;
        std::shared_ptr<RgbImage> out;
        const std::string err = test::captureStderr([&] { out = run(effect, input, &ok); });
        EXPECT_FALSE(ok) << object;
        EXPECT_NE(err.find("names no class group"), std::string::npos) << err;
        EXPECT_EQ(network.calls, 0) << "the network does not run for an unknown group";
        EXPECT_EQ(out->at(0, 0).r, 9.0f) << "the output stays unwritten";
    }
    // The library's own entry point has no network in this build.
    std::vector<std::int64_t> labels{5, 6};
    // A failed call returns false and leaves the caller's labels as they were.
    EXPECT_FALSE(runSegmentation(input, labels));
    EXPECT_EQ(labels, (std::vector<std::int64_t>{5, 6}));
    // Built without a runner, the effect counts a missing network as success and copies the input
    // byte for byte, while an unknown object is a failure that writes nothing.
    SegmentationEffect plain;
    setObject(plain, 10);
    bool ok = false;
    const auto out = run(plain, input, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::memcmp(out->data(), input->data(), input->sizeInBytes()), 0);
}

}  // namespace
}  // namespace vusk
