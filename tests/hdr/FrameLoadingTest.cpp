/*
 * Checks how one image file becomes an HDRFrame and how a single frame is then turned into a
 * three-frame bracket. An ordinary image takes the tone road, where each frame is the input put
 * through a lightness curve with its own gain; a raw image takes the develop road, where a
 * passed-in function is called once for the reference and once per frame. The tone tests rebuild
 * the expected pixels from the colour conversions, and the raw test swaps in a spy that records
 * its calls. Tests on a real photo and a real raw file check average brightness.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "color/ColorConversions.h"
#include "color/SCurve.h"
#include "hdr/BracketFixtures.h"
#include "hdr/FrameLoading.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;
using test::RGBImage;

// A failed load reports through the log and the empty frame, not through an exception. The path
// stays empty as well, so the requested name is found in the log message alone.
TEST(FrameLoading, MissingFileGivesAFrameWithoutPixels) {
    const test::TempDir dir;
    const std::string path = (dir / "absent.jpg").string();
    HDRFrame frame;
    const std::string log = test::captureLog([&] { frame = loadFrame(path, NO_OPEN_FLAGS, {0, 0}); });
    EXPECT_EQ(frame.image, nullptr);
    EXPECT_TRUE(frame.path.empty());
    EXPECT_EQ(frame.metadata, nullptr);
    EXPECT_NE(log.find("Can't open image at path: " + path), std::string::npos) << log;
}

TEST(FrameLoading, FrameIsAPrivateCopyWithItsExif) {
    const test::TempDir dir;
    const auto picture = test::solidImage(40, 30, Px(0.5f));
    const auto path = dir / "frame.jpg";
    test::writeJpeg(path, *picture);
    test::writeExposureTags(path, {1.0, 125, 4.0, 100});
    struct Case {
        _Size<int> size;
        _Size<int> expected;
    };
    // Size {0, 0} keeps the full picture, and -1 lets the height follow from the aspect ratio: 20
    // * 30 / 40 = 15.
    for (const Case& c : {Case{{0, 0}, {40, 30}}, Case{{20, -1}, {20, 15}}}) {
        const HDRFrame frame = loadFrame(path.string(), NO_OPEN_FLAGS, c.size);
        ASSERT_NE(frame.image, nullptr);
        EXPECT_EQ(frame.path, path.string());
        EXPECT_EQ(frame.image->size(), c.expected);
        ASSERT_NE(frame.metadata, nullptr);
        ASSERT_NE(frame.metadata->exif, nullptr);
        EXPECT_FALSE(frame.metadata->exif->empty());
        // The file carries a compensation of 1, yet both exposures are still 0: loading brings the
        // tags along but doesn't evaluate them.
        EXPECT_EQ(frame.exposure, 0.0f);
        EXPECT_EQ(frame.estimatedExposure, 0.0f);
    }
}

// The expected values fit gain = 1 + exposure / 6 with a floor at 0: 1 - 2.5 / 6 = 0.583, -6 gives
// exactly 0, and -9 would give -0.5 without the floor.
TEST(FrameLoading, ToneBracketExposuresAndGains) {
    const std::vector<float> gains = {0.5833333f, 1.0f, 1.4166666f};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(toneBracketGain(kToneBracketExposures[i]), gains[i], 1e-6f);
    EXPECT_EQ(toneBracketGain(-6.0f), 0.0f);
    EXPECT_EQ(toneBracketGain(-9.0f), 0.0f);
}

// The HSL and the Lab lightness routes of toneBracketPixel taken alone.
Px hslRoute(Px p, float gain) {
    float h, s, l;
    rgbToHsl(&h, &s, &l, p.r, p.g, p.b);
    Px out;
    // The curve changes the lightness alone, so hue and saturation pass through. The clamp is
    // needed because a gain can push the lightness out of the 0 to 1 range.
    hslToRgb(&out.r, &out.g, &out.b, h, s, std::clamp(applySCurveGain(l, gain, 0.9f, 0.5f), 0.0f, 1.0f));
    return out;
}
// L* runs from 0 to 100 while the curve works on 0 to 1, hence the scaling by 0.01 before it and
// by 100 after the clamp. The a and b values go back unchanged.
Px labRoute(Px p, float gain) {
    float l, a, b;
    tolvaRgbToLab(&l, &a, &b, p.r, p.g, p.b);
    Px out;
    labToTolvaRgb(&out.r, &out.g, &out.b, std::clamp(applySCurveGain(l * 0.01f, gain, 0.9f, 0.5f), 0.0f, 1.0f) * 100.0f,
                  a, b);
    return out;
}

// At L* 50 the result must equal the HSL route alone, and at black and white the Lab route alone.
// Fixing these points pins down the blend without repeating its weights here.
TEST(FrameLoading, TonedPixelBlendsByLightness) {
    // A warm colour scaled until its L* is 50.
    float lo = 0.0f, hi = 1.0f;
    // Bisection on the scale factor: lo always has an L* below 50 and hi one at or above it. Sixty
    // halvings are more than a float can resolve, so lo ends next to the crossing.
    for (int i = 0; i < 60; ++i) {
        const float v = 0.5f * (lo + hi);
        float l, a, b;
        tolvaRgbToLab(&l, &a, &b, v, 0.6f * v, 0.3f * v);
        (l < 50.0f ? lo : hi) = v;
    }
    const Px mid{lo, 0.6f * lo, 0.3f * lo};
    struct Case {
        const char* name;
        Px pixel;
        float exposure;
        bool hsl;
    };
    for (const Case& c : {Case{"L* 50", mid, 2.5f, true}, Case{"black", Px(0.0f), 2.5f, false},
                          Case{"white", Px(1.0f), -2.5f, false}, Case{"white above 1", Px(1.5f), -2.5f, false}}) {
        SCOPED_TRACE(c.name);
        const float gain = toneBracketGain(c.exposure);
        // Input above 1 is expected to behave as if cut to 1 first, so white at 1.5 must give the
        // same pixel as white at 1.
        const Px clamped{std::min(c.pixel.r, 1.0f), std::min(c.pixel.g, 1.0f), std::min(c.pixel.b, 1.0f)};
        const Px expected = c.hsl ? hslRoute(clamped, gain) : labRoute(clamped, gain);
        const Px other = c.hsl ? labRoute(clamped, gain) : hslRoute(clamped, gain);
        // If both routes gave the same green, a pixel that took the wrong one would pass
        // unnoticed.
        ASSERT_GT(std::fabs(expected.g - other.g), 1e-3f) << "the two routes must differ for the case to tell";
        const Px got = toneBracketPixel(c.pixel, gain);
        EXPECT_NEAR(got.r, std::clamp(expected.r, 0.0f, 1.0f), 1e-4f);
        EXPECT_NEAR(got.g, std::clamp(expected.g, 0.0f, 1.0f), 1e-4f);
        EXPECT_NEAR(got.b, std::clamp(expected.b, 0.0f, 1.0f), 1e-4f);
    }
}

TEST(FrameLoading, ToneBracketOfAPhoto) {
    auto photo = test::tahoePhoto(96);
    if (!photo) GTEST_SKIP() << "test data photos/oiio_tahoe-gps.jpg not found under " << test::testDataDir();
    // A little out of range, as a merged or developed input may be.
    photo->data()[0] = {1.4f, -0.2f, 0.5f};
    HDRFrame frame = test::frameOf(photo, std::make_shared<ImageMetadata>());
    const SyntheticBracket bracket = synthesizeBracket(frame);
    EXPECT_FALSE(bracket.raw);
    EXPECT_EQ(bracket.preview, nullptr);
    ASSERT_EQ(bracket.frames.size(), 3u);
    ASSERT_NE(bracket.reference, nullptr);
    EXPECT_NE(bracket.reference.get(), photo.get());
    // The first pixel was set to 1.4 and -0.2 above, so this also shows that the reference keeps
    // out-of-range values. The bracket frames, by contrast, are compared with the clamped input
    // below.
    EXPECT_EQ(bracket.reference->data()[0], photo->data()[0]);

    std::vector<double> means;
    for (int i = 0; i < 3; ++i) {
        const HDRFrame& f = bracket.frames[i];
        EXPECT_EQ(f.exposure, kToneBracketExposures[i]);
        EXPECT_EQ(f.path, frame.path);
        ASSERT_NE(f.image, nullptr);
        ASSERT_EQ(f.image->size(), photo->size());
        double sum = 0.0;
        for (unsigned long long p = 0; p < f.image->area(); ++p) sum += f.image->data()[p].g;
        means.push_back(sum / static_cast<double>(f.image->area()));
    }
    EXPECT_LT(means[0], means[1] - 0.02);
    EXPECT_GT(means[2], means[1] + 0.02);
    // Gain 1 leaves the clamped input, up to the curve tables and conversions.
    const RGBImage& middle = *bracket.frames[1].image;
    double worst = 0.0, total = 0.0;
    for (unsigned long long p = 0; p < middle.area(); ++p) {
        const Px in = photo->data()[p];
        const Px out = middle.data()[p];
        // The running maximum is a double and the differences are floats; naming the type lets
        // them share one initialiser list.
        worst = std::max<double>({worst, std::fabs(out.r - std::clamp(in.r, 0.0f, 1.0f)),
                                  std::fabs(out.g - std::clamp(in.g, 0.0f, 1.0f)),
                                  std::fabs(out.b - std::clamp(in.b, 0.0f, 1.0f))});
        total += std::fabs(out.g - std::clamp(in.g, 0.0f, 1.0f));
    }
    // The worst case covers the three channels, the average just green. A single pixel may be off
    // by up to 0.02, but a general shift of that size would break the much tighter limit on the
    // average.
    EXPECT_LT(worst, 0.02);
    EXPECT_LT(total / static_cast<double>(middle.area()), 2e-3);
}

// One recorded call of the develop function. The pointers are compared for identity and not
// dereferenced, which is how the test tells in-place development from a copy.
struct DevelopCall {
    const void* source;
    const void* target;
    float exposure;
    bool developFlag;
};

TEST(FrameLoading, RawBracketDevelopsThreeTimesAndCutsChroma) {
    SarvikExifData record;
    record.isRaw = true;
    record.WBTemperature = 4800.0f;
    const auto pixels = test::solidImage(64, 32, Px{0.6f, 0.3f, 0.2f});
    HDRFrame frame = test::frameOf(pixels, std::make_shared<ImageMetadata>(record, nullptr));

    // The frames may be developed on several threads, so the spy appends under a lock. For the
    // same reason the test relies on the position of the reference call alone and sorts the
    // exposures of the other three.
    std::mutex lock;
    std::vector<DevelopCall> calls;
    // The spy copies: the development itself belongs to the raw road.
    const RawDevelopFunction spy = [&](const std::shared_ptr<RGBImage>& source, const std::shared_ptr<RGBImage>& target,
                                       const std::shared_ptr<RGBImage>& preview, const SarvikExifData& r,
                                       float exposure, bool flag) {
        EXPECT_EQ(r.WBTemperature, 4800.0f);
        ASSERT_NE(preview, nullptr);
        // The preview is 512 wide and keeps the 2:1 shape of the 64x32 source: 512 * 32 / 64 =
        // 256.
        EXPECT_EQ(preview->size(), (_Size<int>{512, 256}));
        // In-place calls pass the same buffer twice and have nothing to copy.
        if (source != target) std::copy_n(source->data(), source->area(), target->data());
        std::lock_guard guard(lock);
        calls.push_back({source.get(), target.get(), exposure, flag});
    };
    const SyntheticBracket bracket = synthesizeBracket(frame, spy);
    EXPECT_TRUE(bracket.raw);
    // The undeveloped pixels are the frame's own buffer, shared and not copied. redevelopReference
    // reads from it later, so nothing may develop into it.
    EXPECT_EQ(bracket.undeveloped, pixels);
    ASSERT_EQ(calls.size(), 4u);
    // Call 0 prepares the reference at exposure 0 with the flag off. The three frame calls follow
    // with the flag on, each working in place on its own buffer.
    EXPECT_EQ(calls[0].exposure, 0.0f);
    EXPECT_FALSE(calls[0].developFlag);
    EXPECT_EQ(calls[0].source, bracket.reference.get());
    std::vector<float> frameExposures;
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(calls[i].developFlag);
        EXPECT_EQ(calls[i].source, calls[i].target);
        frameExposures.push_back(calls[i].exposure);
    }
    std::sort(frameExposures.begin(), frameExposures.end());
    EXPECT_EQ(frameExposures, (std::vector<float>{0.0f, 1.5f, 1.5f}));

    // The luminance here is 0.3783. Each channel must keep three quarters of its distance from it:
    // red goes to 0.3783 + 0.75 * 0.2217 = 0.5446, blue to 0.3783 - 0.75 * 0.1783 = 0.2446. Since
    // the distances shrink by one factor, the luminance itself stays.
    const float y = 0.299f * 0.6f + 0.587f * 0.3f + 0.114f * 0.2f;
    for (int i = 0; i < 3; ++i) {
        const HDRFrame& f = bracket.frames[i];
        EXPECT_EQ(f.exposure, kRawBracketExposures[i]);
        ASSERT_NE(f.metadata, nullptr);
        EXPECT_TRUE(f.metadata->cameraRecord.isRaw);
        const Px p = f.image->data()[100];
        EXPECT_NEAR(0.299f * p.r + 0.587f * p.g + 0.114f * p.b, y, 2e-3f);
        EXPECT_NEAR((p.r - y) / (0.6f - y), 0.75f, 0.01f);
        EXPECT_NEAR((p.b - y) / (0.2f - y), 0.75f, 0.01f);
    }
    // The source frame is never changed.
    EXPECT_EQ(pixels->data()[0], (Px{0.6f, 0.3f, 0.2f}));

    // Emptied so that index 0 below is the call made by redevelopReference.
    calls.clear();
    // Starts again from the undeveloped pixels, so repeated calls don't stack one development on
    // another. The bracket is const, but the image behind its reference pointer is still
    // overwritten.
    redevelopReference(bracket, *frame.metadata, spy);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].source, pixels.get());
    EXPECT_EQ(calls[0].target, bracket.reference.get());
    EXPECT_TRUE(calls[0].developFlag);
    EXPECT_EQ(calls[0].exposure, 0.0f);
}

TEST(FrameLoading, RealRawFileMakesARawBracket) {
    VUSK_REQUIRE_TESTDATA(dng, "raw/canon_eos_6d.dng");
    const HDRFrame frame = loadFrame(dng.string(), static_cast<ImageReaderOpenFlag>(0x4 | 0x28), {0, 0});
    ASSERT_NE(frame.image, nullptr);
    ASSERT_NE(frame.metadata, nullptr);
    ASSERT_TRUE(frame.metadata->cameraRecord.isRaw);
    const SyntheticBracket bracket = synthesizeBracket(frame);
    ASSERT_TRUE(bracket.raw);
    ASSERT_EQ(bracket.frames.size(), 3u);
    ASSERT_NE(bracket.preview, nullptr);
    EXPECT_EQ(bracket.preview->width(), 512);
    auto mean = [](const RGBImage& image) {
        double sum = 0.0;
        for (unsigned long long p = 0; p < image.area(); ++p) sum += image.data()[p].g;
        return sum / static_cast<double>(image.area());
    };
    for (const HDRFrame& f : bracket.frames) {
        ASSERT_EQ(f.image->size(), frame.image->size());
        // One NaN or infinite green value would spread through the sum, so a finite mean vouches
        // for the green of the whole frame.
        EXPECT_TRUE(std::isfinite(mean(*f.image)));
    }
    // Frames 0 and 2 are 1.5 stops brighter than frame 1.
    EXPECT_GT(mean(*bracket.frames[0].image), mean(*bracket.frames[1].image) * 1.2);
    EXPECT_NEAR(mean(*bracket.frames[0].image), mean(*bracket.frames[2].image), 1e-6);
}

}  // namespace
}  // namespace vusk
