/*
 * Tests the classes that hold sensor samples and the geometry used when samples are transferred.
 * Bayer and X-Trans data can reach a target by two roads: averaging whole colour cells when the
 * target is small enough, or demosaicing the full frame and keeping the result in demosaicedImage;
 * whether that pointer is set tells the tests which road ran. RGB data has only the full road.
 * Most tests go through the extract helper, which fills in neutral arguments for
 * getPixelsFromArea. The last tests check pattern, index and crop under rotation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "raw/NoiseProfile.h"
#include "raw/RawImageData.h"
#include "raw/RawImageLibRaw.h"

namespace vusk {
namespace {

// A null status: these extractions report no progress and cannot be cancelled.
std::shared_ptr<ImageProcessingStatus> noStatus() { return {}; }

void extract(RawImageData& data, const _Rect<int>& area, ImageDataRGBf& target, float mulR = 1, float mulG = 1,
             float mulB = 1) {
    const NoiseProfile noise;
    // The multipliers are the only processing parameters a test can vary here; the noise profile
    // is a default one and the denoise amount is 0.
    data.getPixelsFromArea(area, &target, mulR, mulG, mulB, false, 0.0f, &noise, {}, nullptr, nullptr);
}

TEST(RawImageData, FreshObjectsAndColours) {
    RawImageDataCFABayer bayer(6, 4, {}, 1, 0, noStatus());
    EXPECT_TRUE(bayer.whtDenoise);
    EXPECT_FALSE(bayer.clippedMask);
    EXPECT_FALSE(bayer.demosaicedImage);
    for (float l : bayer.clipLevels) EXPECT_EQ(l, 0.0f);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(bayer.pixels[i], 0);

    struct Case {
        int redX, redY, x, y, color;
    };
    const Case cases[] = {{1, 0, 0, 0, 1}, {1, 0, 1, 0, 0}, {1, 0, 0, 1, 2}, {1, 0, 1, 1, 1}, {1, 0, 3, 2, 0},
                          {0, 1, 0, 0, 1}, {0, 1, 0, 1, 0}, {0, 1, 1, 0, 2}, {0, 0, 0, 0, 0}, {1, 1, 0, 0, 2}};
    // Red sits where x and y have the parity of redX and redY, blue where both differ, and green
    // elsewhere. With red at (1, 0), position (0, 1) differs in both and is blue, while (3, 2)
    // repeats (1, 0) and is red.
    for (const Case& c : cases) {
        RawImageDataCFABayer b(4, 4, {}, c.redX, c.redY, noStatus());
        EXPECT_EQ(b.colorAt(c.x, c.y), c.color) << c.redX << c.redY << " at " << c.x << "," << c.y;
    }

    char pattern[6][6];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) pattern[y][x] = static_cast<char>((x + 2 * y) % 3);
    RawImageDataCFAXTrans xtrans(12, 12, {}, pattern, noStatus());
    // Only the remainders modulo 6 count: 7 and 13 both leave 1. Row 13 lies below the 12-row
    // frame, so the colour is a matter of the pattern and not of the image bounds.
    EXPECT_EQ(xtrans.colorAt(7, 13), pattern[1][1]);
    EXPECT_EQ(xtrans.colorAt(6, 6), pattern[0][0]);
    RawImageDataRGB rgb(2, 2, {}, noStatus());
    // The scale is the side of the cell that is averaged into one pixel: 2 for Bayer, 3 for
    // X-Trans, and 1 for RGB, where each sample is already complete.
    EXPECT_EQ(rgb.previewScale(), 1);
    EXPECT_EQ(bayer.previewScale(), 2);
    EXPECT_EQ(xtrans.previewScale(), 3);
}

// A Bayer mosaic whose every sample differs, RGGB.
std::unique_ptr<RawImageDataCFABayer> rampBayer(int w, int h) {
    auto data = std::make_unique<RawImageDataCFABayer>(w, h, _Rect<int>{}, 0, 0, noStatus());
    // Distinct samples make a mean taken from the wrong position visible. The largest frame built
    // here has 240 samples and ends at 1000 + 37 * 239 = 9843, well within 16 bits.
    for (int i = 0; i < w * h; ++i) data->pixels[i] = static_cast<std::uint16_t>(1000 + 37 * i);
    return data;
}

TEST(RawImageData, BinnedMeansAreExactAndOneMoreColumnTakesTheFullRoad) {
    const auto owner = rampBayer(8, 6);
    RawImageDataCFABayer& data = *owner;
    ImageDataRGBf half({4, 3}, TOLVA_RGB);
    // Multipliers cancel out of unclipped cells.
    extract(data, {0, 0, 8, 6}, half, 2.0f, 1.0f, 1.5f);
    for (int oy = 0; oy < 3; ++oy)
        for (int ox = 0; ox < 4; ++ox) {
            // Sample (x, y) of the 2 x 2 cell behind output pixel (ox, oy). For the first cell the
            // samples are 1000 and 1037 above 1296 and 1333, so green has to be (1037 + 1296) / 2
            // = 1166.5, divided by 65535.
            const auto at = [&](int x, int y) { return data.pixels[(2 * oy + y) * 8 + 2 * ox + x] / 65535.0f; };
            const PixelRGB<float>& p = half.at(ox, oy);
            EXPECT_NEAR(p.r, at(0, 0), 1e-6f);
            EXPECT_NEAR(p.g, (at(1, 0) + at(0, 1)) / 2, 1e-6f);
            EXPECT_NEAR(p.b, at(1, 1), 1e-6f);
        }
    EXPECT_FALSE(data.demosaicedImage) << "the binned road demosaics nothing";

    // Five columns from eight is less than a factor of 2, so whole cells no longer fit and the
    // frame is demosaiced. The stored image has the size of the sensor frame, not of the target.
    ImageDataRGBf wider({5, 3}, TOLVA_RGB);
    extract(data, {0, 0, 8, 6}, wider);
    ASSERT_TRUE(data.demosaicedImage);
    EXPECT_EQ(data.demosaicedImage->size(), (_Size<int>{8, 6}));
}

TEST(RawImageData, XTransBinsByThirds) {
    char pattern[6][6];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) pattern[y][x] = static_cast<char>((x + y) % 3);
    RawImageDataCFAXTrans data(12, 12, {}, pattern, noStatus());
    for (int i = 0; i < 144; ++i) data.pixels[i] = 20000;
    // 12 / 4 = 3 matches the X-Trans cell and is averaged. 12 / 6 = 2 is smaller than the cell and
    // takes the full road, although the same factor would be enough for Bayer data.
    ImageDataRGBf third({4, 4}, TOLVA_RGB), half({6, 6}, TOLVA_RGB);
    extract(data, {0, 0, 12, 12}, third);
    EXPECT_FALSE(data.demosaicedImage);
    EXPECT_NEAR(third.at(1, 1).g, 20000 / 65535.0f, 1e-6f);
    extract(data, {0, 0, 12, 12}, half);
    EXPECT_TRUE(data.demosaicedImage);
}

TEST(RawImageData, WithoutAMaskNoCellCountsAsClipped) {
    RawImageDataCFABayer data(4, 4, {}, 0, 0, noStatus());
    for (int i = 0; i < 16; ++i) data.pixels[i] = 65535;
    data.pixels[1] = 30000;  // one green of the first cell
    ImageDataRGBf half({2, 2}, TOLVA_RGB);
    // Red is at full scale and doubled, which looks like clipping, but clippedMask was never set.
    // Green must therefore stay at (30000 + 65535) / 2 / 65535, about 0.729, and red return to 1
    // after the multiplier is divided out.
    extract(data, {0, 0, 4, 4}, half, 2.0f, 1.0f, 1.0f);
    // The cell keeps its own means instead of turning neutral.
    EXPECT_NEAR(half.at(0, 0).r, 1.0f, 1e-6f);
    EXPECT_NEAR(half.at(0, 0).g, (30000 + 65535) / 2.0f / 65535.0f, 1e-6f);
}

TEST(RawImageData, BadAreasAreRefusedBeforeAnythingChanges) {
    struct Case {
        _Rect<int> area;
        _Size<int> target;
        bool accepted;
    };
    // An area may touch the border but not cross it: x = 1 with width 7 ends at 8 and is accepted,
    // with width 8 it ends at 9 and is refused. Negative origins and empty sides are refused too.
    const Case cases[] = {
        {{0, 0, 8, 6}, {8, 6}, true},  {{1, 0, 7, 6}, {7, 6}, true},   {{1, 0, 8, 6}, {8, 6}, false},
        {{0, 1, 8, 6}, {8, 6}, false}, {{-2, 0, 4, 4}, {4, 4}, false}, {{0, -1, 4, 4}, {4, 4}, false},
        {{0, 0, 0, 4}, {4, 4}, false}, {{0, 0, 4, 0}, {4, 4}, false},
    };
    for (const Case& c : cases) {
        const auto owner = rampBayer(8, 6);
        RawImageDataCFABayer& bayer = *owner;
        RawImageDataRGB rgb(8, 6, {}, noStatus());
        // Both classes must refuse with the same words, since callers hold them through the base
        // class.
        for (RawImageData* data : {static_cast<RawImageData*>(&bayer), static_cast<RawImageData*>(&rgb)}) {
            ImageDataRGBf target(c.target, TOLVA_RGB);
            if (c.accepted) {
                EXPECT_NO_THROW(extract(*data, c.area, target));
                continue;
            }
            try {
                extract(*data, c.area, target);
                ADD_FAILURE() << "accepted " << c.area.x << "," << c.area.y << " " << c.area.width << "x"
                              << c.area.height;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "getPixelsFromArea: incorrect area");
            }
        }
        if (!c.accepted) {
            // The check has to come before the demosaicing; otherwise a refused call would leave a
            // full-size image behind.
            EXPECT_FALSE(bayer.demosaicedImage);
        }
    }
}

TEST(RawImageData, FullRoadCopiesRowsFromTheOffsetAndDividesTheMultipliersOut) {
    RawImageDataRGB rgb(6, 4, {}, noStatus());
    // Red and blue grow with the index, so a wrong row or column offset changes them; their
    // different slopes also reveal swapped channels.
    for (int i = 0; i < 24; ++i) rgb.pixels[i] = {0.01f * i, 0.5f, 0.02f * i};
    ImageDataRGBf part({3, 2}, TOLVA_RGB);
    // The first pixel read is index 1 * 6 + 2 = 8, the last is 16. Blue there is 0.32, and times 4
    // it is 1.28: the result must still be 0.32, so values above 1 may not be cut on the way.
    extract(rgb, {2, 1, 3, 2}, part, 2.0f, 1.0f, 4.0f);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const PixelRGB<float>& want = rgb.pixels[(y + 1) * 6 + x + 2];
            EXPECT_NEAR(part.at(x, y).r, want.r, 1e-6f);
            EXPECT_NEAR(part.at(x, y).b, want.b, 1e-6f);
        }
    // RGB data never bins, whatever the target.
    ImageDataRGBf small({1, 1}, TOLVA_RGB);
    extract(rgb, {0, 0, 6, 4}, small);
    EXPECT_NEAR(small.at(0, 0).g, 0.5f, 1e-5f);
}

TEST(RawImageData, SamplesReleasedOnceReadGiveTheSamePictureAndRefuseASecondExtraction) {
    // A one-shot caller lets the full-resolution extraction free the samples
    // after reading them: the picture must not change, and any extraction
    // after it (full or binned) is refused in words instead of reading freed
    // memory.
    char pattern[6][6];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) pattern[y][x] = static_cast<char>((x + 2 * y) % 3);
    RawImageDataCFAXTrans kept(30, 24, {}, pattern, noStatus());
    RawImageDataCFABayer keptBayer(30, 24, {}, 1, 0, noStatus());
    for (int i = 0; i < 30 * 24; ++i)
        kept.pixels[i] = keptBayer.pixels[i] = static_cast<std::uint16_t>(1000 + (i * 7919) % 50000);
    RawImageDataCFAXTrans released(30, 24, {}, pattern, noStatus());
    RawImageDataCFABayer releasedBayer(30, 24, {}, 1, 0, noStatus());
    // Each object owns its buffer, so the samples are copied; freeing one set must not touch the
    // other.
    std::copy_n(kept.pixels.get(), 30 * 24, released.pixels.get());
    std::copy_n(keptBayer.pixels.get(), 30 * 24, releasedBayer.pixels.get());
    // A Bayer frame of several demosaic bands, whose samples go back page by page as the bands move down.
    constexpr int kTallW = 48, kTallH = 1100;
    RawImageDataCFABayer keptTall(kTallW, kTallH, {}, 0, 1, noStatus());
    RawImageDataCFABayer releasedTall(kTallW, kTallH, {}, 0, 1, noStatus());
    for (int i = 0; i < kTallW * kTallH; ++i)
        keptTall.pixels[i] = releasedTall.pixels[i] =
            static_cast<std::uint16_t>(500 + (std::int64_t{i} * 104729) % 60000);
    struct Case {
        RawImageDataCFA* with;
        RawImageDataCFA* without;
        int w, h;
    };
    const Case cases[] = {
        {&kept, &released, 30, 24}, {&keptBayer, &releasedBayer, 30, 24}, {&keptTall, &releasedTall, kTallW, kTallH}};
    for (const Case& c : cases) {
        RawImageDataCFA* with = c.with;
        RawImageDataCFA* without = c.without;
        // Set on one object of the pair only; the other keeps its samples and serves as the
        // reference.
        without->releaseSamplesOnceRead = true;
        ImageDataRGBf expected({c.w, c.h}, TOLVA_RGB), actual({c.w, c.h}, TOLVA_RGB);
        extract(*with, {0, 0, c.w, c.h}, expected, 1.5f, 1.0f, 2.0f);
        extract(*without, {0, 0, c.w, c.h}, actual, 1.5f, 1.0f, 2.0f);
        EXPECT_TRUE(with->pixels);
        EXPECT_FALSE(without->pixels);
        // Bitwise equality is demanded, not closeness: releasing memory may not change the
        // arithmetic at all.
        EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), sizeof(PixelRGB<float>) * c.w * c.h))
            << c.w << "x" << c.h;
        // The full size would take the demosaicing road and a third of it the averaging road. Both
        // read pixels, which is null by now, so both need the refusal.
        for (_Size<int> size : {_Size<int>{c.w, c.h}, _Size<int>{c.w / 3, c.h / 3}}) {
            ImageDataRGBf again(size, TOLVA_RGB);
            try {
                extract(*without, {0, 0, c.w, c.h}, again);
                ADD_FAILURE() << "a second extraction onto " << size.width << "x" << size.height << " was accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "getPixelsFromArea: the sensor samples were already released");
            }
        }
    }
}

TEST(RawImageData, CancelledExtractionThrows) {
    // The flag is set before the work starts, so the first check on either road has to throw: 4 x
    // 4 is averaged, 8 x 8 is demosaiced.
    auto flag = std::make_shared<bool>(true);
    RawImageDataCFABayer data(8, 8, {}, 0, 0, std::make_shared<ImageProcessingStatus>(flag));
    for (_Size<int> size : {_Size<int>{4, 4}, _Size<int>{8, 8}}) {
        ImageDataRGBf target(size, TOLVA_RGB);
        EXPECT_THROW(extract(data, {0, 0, 8, 8}, target), ImageProcessingStatus::cancelException);
    }
}

TEST(RawImageData, BalanceGreenRowsLeavesSmallOrBalancedDataAlone) {
    const auto owner = rampBayer(12, 20);
    RawImageDataCFABayer& small = *owner;
    // The samples are copied first because the balancing works in place.
    const std::vector<std::uint16_t> before(small.pixels.get(), small.pixels.get() + 240);
    small.balanceGreenRows();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), small.pixels.get()));

    RawImageDataCFABayer flat(20, 20, {}, 0, 0, noStatus());
    // With equal greens there is nothing to correct. The tolerance of 1 leaves room for a result
    // rounded back to an integer.
    for (int i = 0; i < 400; ++i) flat.pixels[i] = 30000;
    flat.balanceGreenRows();
    for (int i = 0; i < 400; ++i) EXPECT_NEAR(flat.pixels[i], 30000, 1);
}

// ---- transfer geometry

TEST(RawTransfer, PatternTableAndRedPosition) {
    struct Case {
        int flip, W, H;
        const char* expected;  // Q row by row
    };
    // RGGB with the second green as 3: [[0, 1], [3, 2]].
    const char rggb[4] = {0, 1, 3, 2};
    // Turning by 180 degrees depends on the frame size: with W = 4 the first output pixel comes
    // from source column 3, which is odd, and gives 2; with W = 5 it comes from column 4, which is
    // even, and gives 3. Flip 1 leaves the pattern as it was.
    const Case cases[] = {
        {0, 4, 4, "\0\1\3\2"}, {3, 4, 4, "\2\3\1\0"}, {6, 4, 4, "\3\0\2\1"},
        {5, 4, 4, "\1\2\0\3"}, {3, 5, 4, "\3\2\0\1"}, {1, 4, 4, "\0\1\3\2"},
    };
    for (const Case& c : cases) {
        char q[4];
        // Some expected strings begin with a zero byte, so the entries are compared one at a time
        // and not as C strings.
        transformCfaPattern(c.flip, 2, c.W, c.H, rggb, q);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(q[i], c.expected[i]) << "flip " << c.flip << " W " << c.W << " entry " << i;
    }
}

TEST(RawTransfer, FlipDestinationsAndCrops) {
    // A 4000 x 3000 frame turned clockwise: source (0, 0) lands at the end of row 0.
    EXPECT_EQ(flippedIndex(6, 4000, 3000, 0, 0), 2999u);
    struct Case {
        int flip;
        std::size_t origin, lastOfRow0;  // destinations of (0,0) and (W-1,0), W=5, H=3
    };
    // Flips 5 and 6 swap the sides, so the output is 3 wide. For flip 6 the index is x * 3 + (2 -
    // y): (0, 0) goes to 2 and (4, 0) to 14. Flip 5 turns the other way, sending (0, 0) to the
    // start of the last row, 12, and (4, 0) to 0.
    const Case cases[] = {{0, 0, 4}, {1, 0, 4}, {3, 14, 10}, {5, 12, 0}, {6, 2, 14}};
    for (const Case& c : cases) {
        EXPECT_EQ(flippedIndex(c.flip, 5, 3, 0, 0), c.origin) << c.flip;
        EXPECT_EQ(flippedIndex(c.flip, 5, 3, 4, 0), c.lastOfRow0) << c.flip;
    }
    struct Crop {
        int flip;
        _Rect<int> expected;
    };
    // W 100, H 60, crop (10, 5, 70, 40).
    const Crop crops[] = {{0, {10, 5, 70, 40}}, {3, {20, 15, 70, 40}}, {5, {5, 20, 40, 70}}, {6, {15, 10, 40, 70}}};
    for (const Crop& c : crops)
        EXPECT_EQ(cropInOutputOrientation(c.flip, 100, 60, {10, 5, 70, 40}), c.expected) << c.flip;
}

}  // namespace
}  // namespace vusk
