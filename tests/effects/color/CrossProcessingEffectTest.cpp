/*
 * Checks that the cross-processing effect picks the right look file, mixes it in by the right
 * share, and reports bad input properly. The fixture writes a set of artificial look files and
 * initialises the library with that folder, after which effects made by the factory read from it.
 * Because each artificial look is one flat grey, the output shows which file was used. A separate
 * test without the fixture loads the real look files from the source tree.
 */
#include "effects/color/CrossProcessingEffect.h"

#include <gtest/gtest.h>

#include <fstream>

#include "effects/EffectTestImages.h"
#include "common/TestUtil.h"
#include "formats/LUTReaders.h"
#include "frame/BuiltinTables.h"
#include "frame/EffectIds.h"
#include "frame/Profiler.h"
#include "frame/Vusk.h"
#include "processing/EffectFactory.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// A resources folder whose look k maps every colour to the grey k / 10.
class CrossProcessingTest : public testing::Test {
protected:
    // The look files are written before vuskInit is given their folder. Standard output and error
    // are captured so that start-up messages do not clutter the test report.
    void SetUp() override {
        std::filesystem::create_directories(resources.path() / "CrossProcessing");
        for (std::size_t k = 0; k < kCrossProcessingLooks.size(); ++k) {
            std::ofstream out(resources.path() / "CrossProcessing" / kCrossProcessingLooks[k].lutFile);
            out << "LUT_3D_SIZE 2\n";
            // A table of size 2 has 2 x 2 x 2 = 8 entries. With all of them equal, interpolation
            // cannot alter the result, so look 3 returns 0.3 for any colour.
            for (int i = 0; i < 8; ++i) out << k / 10.0 << ' ' << k / 10.0 << ' ' << k / 10.0 << '\n';
        }
        testing::internal::CaptureStdout();
        captureStderr([&] {
            vuskInit(
                SVuskContext(settings.path().string(), resources.path().string(), {}, APPLICATION_CONTEXT_DEFAULT));
        });
        testing::internal::GetCapturedStdout();
    }
    // Closes the log opened during SetUp, while the temporary folders, being members, still exist.
    void TearDown() override { UnInitLog(); }

    // Parameters are set by position: 0 is the effect type and 1 the amount.
    std::shared_ptr<Effect> look(float type, float amount) {
        auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKCrossProcessingEffect, nullptr);
        effect->parameters()[0].setValue(type);
        effect->parameters()[1].setValue(amount);
        return effect;
    }

    TempDir settings, resources;
};

TEST_F(CrossProcessingTest, EffectTypePicksTheLookAndAmountItsShare) {
    const PixelRGB<float> p{1.2f, 0.5f, -0.3f};
    // This is the input clamped to 0..1. The look is applied to it, and the clipped parts, +0.2 in
    // red and -0.3 in blue, are added back afterwards.
    const PixelRGB<float> c{1.0f, 0.5f, 0.0f};
    struct Case {
        float type, amount;
        int look;
        float mix;
    } cases[] = {
        {0, 100, 0, 0.7f},  {4.9f, 100, 0, 0.7f},  {5, 100, 1, 0.6f}, {14.9f, 50, 1, 0.3f},
        {50, 100, 5, 0.8f}, {94.9f, 100, 9, 0.8f}, {30, 0, 3, 0.0f},
    };
    for (const auto& k : cases) {
        auto effect = look(k.type, k.amount);
        const auto out = runEffect(*effect, makeImage(1, 1, p));
        const float m = k.look / 10.0f;
        // For type 0 at amount 100 the red is (0 - 1) * 0.7 + 1 + 0.2 = 0.5.
        EXPECT_NEAR(out->data()[0].r, (m - c.r) * k.mix + c.r + 0.2f, 1e-5f) << k.type;
        EXPECT_NEAR(out->data()[0].g, (m - c.g) * k.mix + c.g, 1e-5f) << k.type;
        EXPECT_NEAR(out->data()[0].b, (m - c.b) * k.mix + c.b - 0.3f, 1e-5f) << k.type;
    }
}

TEST_F(CrossProcessingTest, UnknownLookIsRefusedAndAMissingFileCopies) {
    for (float type : {95.0f, 200.0f}) {
        auto effect = look(type, 100);
        auto in = makeImage(2, 2, PixelRGB<float>(0.3f));
        // The value -7 cannot come from the effect's input, so finding it afterwards proves that
        // the output was not written.
        auto out = makeImage(2, 2, PixelRGB<float>(-7.0f));
        EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
        bool ok = true;
        const std::string err = captureStderr([&] { ok = effect->processImage(ctx); });
        EXPECT_FALSE(ok);
        EXPECT_NE(effect->failureReason().find("\"EffectType\" " + std::to_string(static_cast<int>(type)) +
                                               " selects no cross-processing look: values from 0 to below 95 do"),
                  std::string::npos)
            << effect->failureReason();
        // The refusal is reported through failureReason alone, with nothing printed to standard
        // error.
        EXPECT_EQ(err, "");
        EXPECT_EQ(out->data()[0], PixelRGB<float>(-7.0f));
    }
    // The two files fail differently. The missing one, used by type 50, makes the effect succeed
    // and copy its input. The unreadable one, used by type 60, makes it fail, name the file and
    // leave the output alone.
    std::filesystem::remove(resources.path() / "CrossProcessing" / "Miami.cube");
    std::ofstream(resources.path() / "CrossProcessing" / "Geneva.cube") << "not a table";
    struct Case {
        float type;
        bool result, copied;
    } cases[] = {{50.0f, true, true}, {60.0f, false, false}};
    for (const auto& c : cases) {
        const auto in = makeRandomImage(3, 2, 5, -0.2f, 1.2f);
        auto out = makeImage(3, 2, PixelRGB<float>(-7.0f));
        EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
        auto effect = look(c.type, 100);
        // Starts as the opposite of the expected result, so the check passes only if the call
        // really assigns it.
        bool ok = !c.result;
        testing::internal::CaptureStdout();
        captureStderr([&] { ok = effect->processImage(ctx); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.result) << c.type;
        if (!c.result) {
            EXPECT_NE(effect->failureReason().find("Geneva.cube"), std::string::npos) << effect->failureReason();
        }
        EXPECT_EQ(out->data()[2], c.copied ? in->data()[2] : PixelRGB<float>(-7.0f)) << c.type;
    }
}

TEST(CrossProcessingLooks, EveryShippedLookIsAThirtyThreeCube) {
    const std::filesystem::path folder = std::filesystem::path(VUSK_SOURCE_DIR) / "resources" / "CrossProcessing";
    for (const auto& entry : kCrossProcessingLooks) {
        // The cast also rejects a file that loads as another kind of mapper, so the assertion
        // covers both loading and type before size is read.
        const auto mapper = std::dynamic_pointer_cast<TetrahedralLUTMapper>(loadLUT((folder / entry.lutFile).string()));
        ASSERT_TRUE(mapper) << entry.lutFile;
        EXPECT_EQ(mapper->size, 33) << entry.lutFile;
        // A look, not the identity: some colour moves visibly.
        const PixelRGB<float> m = mapper->map({0.5f, 0.5f, 0.5f});
        EXPECT_GT(std::max({std::fabs(m.r - 0.5f), std::fabs(m.g - 0.5f), std::fabs(m.b - 0.5f)}), 0.01f)
            << entry.lutFile;
    }
}

}  // namespace
