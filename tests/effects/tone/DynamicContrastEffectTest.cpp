#include <gtest/gtest.h>
#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "core/MemoryManager.h"
#include "effects/EffectTestImages.h"
#include "effects/tone/DynamicContrastEffect.h"
#include "filters/GuidedFilterDetail.h"
#include "frame/EffectIds.h"
#include "frame/Settings.h"
#include "io/ImageMagickStart.h"
#include "processing/EffectFactory.h"
#include "processing/ExportPoolWarming.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {
namespace {

using test::placedOn;

std::shared_ptr<ImageDataRGBf> gradient(int w, int h) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>(w, h), SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->at(x, y) = {0.05f + 1.1f * static_cast<float>(x) / static_cast<float>(w),
                               0.1f + 0.6f * static_cast<float>(y) / static_cast<float>(h), 0.2f};
    return image;
}

void setBoost(Effect& effect, float boost) {
    std::vector<Parameter> list = effect.getCurrentParameters();
    for (Parameter& p : list)
        if (p.name() == "Boost") p.setValue(boost);
    effect.setParameters(list);
}

TEST(DynamicContrastEffectTest, TheTwoIdentifiersDifferInTheirControls) {
    const auto plain = EffectFactory::instance().makeEffectWithID(effect_id::VUSKDynamicContrastEffect, nullptr);
    const auto expert = EffectFactory::instance().makeEffectWithID(effect_id::VUSKTovanaExpertEffect, nullptr);
    ASSERT_TRUE(plain && expert);
    EXPECT_EQ(plain->id(), "VUSKDynamicContrastEffect");
    EXPECT_EQ(expert->id(), "VUSKTovanaExpertEffect");
    ASSERT_EQ(plain->getCurrentParameters().size(), 1u);
    EXPECT_EQ(plain->getCurrentParameters()[0].name(), "Boost");
    const std::vector<Parameter> list = expert->getCurrentParameters();
    const std::vector<std::string> names{"Histogram smoothing", "Shadows",    "Highlights",     "Histogram correction",
                                         "Grid size",           "Saturation", "Filtering Mode", "Boost"};
    ASSERT_EQ(list.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(list[i].name(), names[i]);
    EXPECT_EQ(list[4].defaultValue(), 15.0f);
    EXPECT_EQ(list[7].maxValue(), 100.0f);
    EXPECT_FALSE(plain->isNeedProcessing());
}

TEST(DynamicContrastEffectTest, InputRectangleHasHalfACellAndTheWindowAsMargin) {
    DynamicContrastEffect effect(effect_id::VUSKDynamicContrastEffect);
    effect.setAdditionalSettings(placedOn({3000, 2000}, {0, 0, 3000, 2000}, {3000, 2000}));
    EXPECT_EQ(effect.getInRectForOutRect({1000, 800, 200, 200}), (_Rect<int>{300, 100, 1600, 1600}));
    EXPECT_EQ(effect.getOutRectForInRect({1000, 800, 200, 200}), (_Rect<int>{300, 100, 1600, 1600}));
    // The expert "Grid size" sets the cells: 30 cells of 100 pixels, margins 350.
    DynamicContrastEffect expert(effect_id::VUSKTovanaExpertEffect);
    std::vector<Parameter> list = expert.getCurrentParameters();
    list[4].setValue(30);
    expert.setParameters(list);
    expert.setAdditionalSettings(placedOn({3000, 2000}, {0, 0, 3000, 2000}, {3000, 2000}));
    EXPECT_EQ(expert.getInRectForOutRect({1000, 800, 200, 200}), (_Rect<int>{650, 450, 900, 900}));
}

TEST(DynamicContrastEffectTest, BoostZeroLeavesTheImageUnchanged) {
    auto input = gradient(90, 60);
    auto output = std::make_shared<ImageDataRGBf>(input->size(), PixelRGB<float>{}, SRGB);
    DynamicContrastEffect effect(effect_id::VUSKTovanaExpertEffect);
    effect.setAdditionalSettings(placedOn({90, 60}, {0, 0, 90, 60}, {90, 60}));
    EffectCallContext ctx(input, output, nullptr, {0, 0, 90, 60}, nullptr, nullptr);
    ASSERT_TRUE(effect.processImageWrapper(ctx));
    EXPECT_EQ(std::memcmp(output->data(), input->data(), input->sizeInBytes()), 0);
}

TEST(DynamicContrastEffectTest, PartialRegionWithoutThumbnailFails) {
    auto input = gradient(40, 30);
    auto output = std::make_shared<ImageDataRGBf>(input->size(), PixelRGB<float>{3, 3, 3}, SRGB);
    DynamicContrastEffect effect(effect_id::VUSKDynamicContrastEffect);
    setBoost(effect, 50);
    effect.setAdditionalSettings(placedOn({400, 300}, {0, 0, 400, 300}, {400, 300}));
    EffectCallContext ctx(input, output, nullptr, {100, 100, 40, 30}, nullptr, nullptr);
    EXPECT_FALSE(effect.processImageWrapper(ctx));
    EXPECT_EQ(output->at(0, 0).r, 3.0f);
}

TEST(DynamicContrastEffectTest, RealPhotoAtFullBoostStaysFiniteAndChanges) {
    VUSK_REQUIRE_TESTDATA(path, "photos/oiio_tahoe-gps.jpg");
    initImageMagick();
    Magick::Image photo;
    photo.read(path.string());
    const int w = static_cast<int>(photo.columns()), h = static_cast<int>(photo.rows());
    auto input = std::make_shared<ImageDataRGBf>(_Size<int>(w, h), SRGB);
    photo.write(0, 0, static_cast<std::size_t>(w), static_cast<std::size_t>(h), "RGB", Magick::FloatPixel,
                input->data());
    auto output = std::make_shared<ImageDataRGBf>(input->size(), SRGB);

    DynamicContrastEffect effect(effect_id::VUSKDynamicContrastEffect);
    setBoost(effect, 100);
    effect.setAdditionalSettings(placedOn({w, h}, {0, 0, static_cast<float>(w), static_cast<float>(h)}, {w, h}));
    EffectCallContext ctx(input, output, nullptr, {0, 0, w, h}, nullptr, nullptr);
    ASSERT_TRUE(effect.processImageWrapper(ctx));

    const float* in = reinterpret_cast<const float*>(input->data());
    const float* out = reinterpret_cast<const float*>(output->data());
    const std::size_t n = 3 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    EXPECT_TRUE(std::all_of(out, out + n, [](float v) { return std::isfinite(v); }));
    double change = 0.0;
    for (std::size_t i = 0; i < n; ++i) change += std::fabs(out[i] - in[i]);
    EXPECT_GT(change / static_cast<double>(n), 0.005);
}

// A host that maps ahead what the effect says its run in place takes first
// must map enough, and no more: with an idle block of exactly those bytes the
// run maps no block as large, with one byte less it maps one.
TEST(DynamicContrastEffectTest, TheFirstPoolBlockItNamesIsTheOneItsRunInPlaceTakes) {
    struct Case {
        const char* name;
        const char* id;
        int width, height;
        float boost;
        float shadows;  // "shadows_correction_amount"
        std::uint64_t bytes;
        // Beside an output of its own the run's block is an image's size,
        // for the next step's image; the effect names the block of a run in
        // place.
        bool inPlace = true;
    };
    // The lift's luma plane and two rings of rows of the smoothing's
    // coefficients: a radius of 2.25 % of the width, a window of 2r + 1 rows
    // and the rings' slack, or the whole height where that is less.
    const auto lift = [](int w, int h, int radius) {
        const int rows = std::min(h, 2 * radius + 1 + guided_detail::ringSlackRows.load());
        return (std::uint64_t(w) * h + 2 * std::uint64_t(w) * rows) * sizeof(float);
    };
    const Case cases[] = {
        {"rings shorter than the picture", effect_id::VUSKDynamicContrastEffect, 400, 300, 60, 0.25f,
         lift(400, 300, 9)},
        {"rings as tall as the picture", effect_id::VUSKDynamicContrastEffect, 160, 60, 100, 0.25f, lift(160, 60, 3)},
        {"the expert identifier", effect_id::VUSKTovanaExpertEffect, 300, 400, 5, 0.25f, lift(300, 400, 6)},
        // No lift: the histograms' bins of the pixels are the only block.
        {"no shadows lift", effect_id::VUSKDynamicContrastEffect, 400, 300, 60, 0.0f, 400 * 300 * 4},
        {"an output of its own", effect_id::VUSKDynamicContrastEffect, 400, 300, 60, 0.25f, 400 * 300 * 12, false},
    };
    MemoryManager& pool = *MemoryManager::instance();
    for (const Case& c : cases) {
        PropertyTree tree;
        tree.put("shadows_correction_amount", c.shadows);
        DynamicContrastEffect effect(c.id);
        setBoost(effect, c.boost);
        effect.useRunSettings(composeEffectSettings(tree, effect.id(), ""));
        if (c.inPlace) {
            EXPECT_EQ(firstPoolBlockBytes(effect, {c.width, c.height}), c.bytes) << c.name;
        }
        const std::uint64_t bytes = c.bytes;
        for (const std::uint64_t idle : {bytes, bytes - 1}) {
            // Values below 1, so that the run needs no copy of its input, and
            // a picture of its own for each run, so that no cached grid serves.
            auto picture = std::make_shared<ImageDataRGBf>(_Size<int>(c.width, c.height), SRGB);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    picture->at(x, y) = {0.05f + 0.9f * static_cast<float>(x) / static_cast<float>(c.width),
                                         static_cast<float>(idle % 7) * 0.1f +
                                             0.2f * static_cast<float>(y) / static_cast<float>(c.height),
                                         0.2f};
            const auto output = c.inPlace ? picture : std::make_shared<ImageDataRGBf>(picture->size(), SRGB);
            pool.releaseIdleBlocks();
            pool.free(pool.allocate(idle));
            const std::uint64_t before = pool.heldBytes();
            EffectCallContext ctx(picture, output, nullptr, {0, 0, c.width, c.height}, nullptr, nullptr);
            ASSERT_TRUE(effect.processImageWrapper(ctx)) << c.name;
            // The smoothing's small temporaries come on top either way.
            const std::uint64_t mapped = pool.heldBytes() - before;
            if (idle == bytes)
                EXPECT_LT(mapped, bytes) << c.name;
            else
                EXPECT_GE(mapped, bytes) << c.name;
        }
    }
    pool.releaseIdleBlocks();
}

// An effect that writes into a second image takes its result first.
TEST(DynamicContrastEffectTest, AnEffectThatDoesNotWriteInPlaceNamesItsResultFirst) {
    const auto kavex = EffectFactory::instance().makeEffectWithID(effect_id::VUSKKavexDynamicContrastEffect, nullptr);
    ASSERT_TRUE(kavex);
    EXPECT_FALSE(kavex->writesInPlace());
    EXPECT_EQ(firstPoolBlockBytes(*kavex, {300, 200}), 300u * 200u * sizeof(PixelRGB<float>));
    EXPECT_EQ(firstPoolBlockBytes(*kavex, {0, 200}), 0u);
}

}  // namespace
}  // namespace vusk
