// The encoder's transform on all cores writes the very file libjpeg writes
// from the same rows when it converts, transforms, quantises and gathers the
// table statistics itself.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "core/MemoryManager.h"
#include "io/JpegFixtures.h"
#include "io/JpegForwardTransform.h"
#include "io/JpegStream.h"

using namespace vusk;
namespace fs = std::filesystem;

namespace {

enum class Content { Random, Flat, Smooth, Extremes };

test::Bytes pictureOf(Content content, int w, int h, unsigned seed) {
    if (content == Content::Smooth) return test::smoothPicture(w, h);
    test::Bytes samples(static_cast<std::size_t>(w) * h * 3);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t pixel = i / 3, x = pixel % static_cast<std::size_t>(w);
        const std::size_t y = pixel / static_cast<std::size_t>(w);
        switch (content) {
            case Content::Random: samples[i] = static_cast<unsigned char>(rng() & 0xff); break;
            case Content::Flat:
                samples[i] = static_cast<unsigned char>(i % 3 == 0 ? 200 : i % 3 == 1 ? 17 : 128);
                break;
            // Full-scale steps in every channel: the largest coefficients of either sign.
            default: samples[i] = (x + y + i % 3) % 2 ? 255 : 0; break;
        }
    }
    return samples;
}

// The coefficients of a write take an idle pool block; one left with other
// contents shows any block read before it is written.
void leaveDirtyIdleBlock(int w, int h) {
    const std::uint64_t bytes = std::uint64_t((w + 7) / 8) * ((h + 7) / 8) * 3 * 64 * sizeof(std::int16_t);
    MemoryManager& pool = *MemoryManager::instance();
    unsigned char* block = pool.allocate(bytes);
    std::fill_n(block, bytes, 0xA5);
    pool.free(block);
}

test::Bytes writtenFile(const fs::path& path, const test::Bytes& picture, int w, int h, int bandRows,
                        const JpegEncoding& encoding) {
    leaveDirtyIdleBlock(w, h);
    const auto copyRows = [&](int y0, int y1, std::uint8_t* rows) {
        std::copy(picture.begin() + static_cast<std::ptrdiff_t>(y0) * w * 3,
                  picture.begin() + static_cast<std::ptrdiff_t>(y1) * w * 3, rows);
        return true;
    };
    EXPECT_EQ(writeJpegRgb(path.string(), w, h, bandRows, encoding, copyRows), JpegWriteOutcome::Written);
    return test::readBytes(path);
}

}  // namespace

TEST(JpegForwardTransformTest, FilesAreThoseLibjpegWritesFromTheSameRows) {
    test::TempDir dir;
    std::string icc(3000, '\0');
    for (std::size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<char>(i * 7 % 251);
    std::string longIcc(70000, '\0');  // two markers
    for (std::size_t i = 0; i < longIcc.size(); ++i) longIcc[i] = static_cast<char>(i * 13 % 253);

    struct Case {
        const char* name;
        int width, height, quality, bandRows;
        Content content;
        bool optimize = true, density = false;
        const std::string* profile = nullptr;
        bool fullChroma = true, fastDct = false;
    };
    const Case cases[] = {
        {"1x1", 1, 1, 92, 1, Content::Random},
        {"1x1 flat, standard tables", 1, 1, 92, 8, Content::Flat, false},
        {"7x9", 7, 9, 92, 8, Content::Random},
        {"8x8", 8, 8, 92, 8, Content::Random},
        {"8x8 quality 100", 8, 8, 100, 8, Content::Extremes},
        {"17x33 quality 1", 17, 33, 1, 8, Content::Random},
        {"17x33 quality 50", 17, 33, 50, 8, Content::Random},
        {"17x33 quality 90, standard tables", 17, 33, 90, 8, Content::Random, false},
        {"17x33 quality 100", 17, 33, 100, 8, Content::Random},
        {"33x17 extremes, quality 92", 33, 17, 92, 8, Content::Extremes},
        {"33x17 extremes, quality 1", 33, 17, 1, 8, Content::Extremes},
        {"bands of 1 row", 23, 19, 92, 1, Content::Random},
        {"bands of 3 rows", 23, 19, 92, 3, Content::Smooth},
        {"bands of 5 rows, many pieces across", 300, 21, 92, 5, Content::Random},
        {"bands of 13 rows", 41, 50, 75, 13, Content::Random},
        {"one band", 41, 50, 92, 64, Content::Smooth},
        {"wide and flat", 1000, 9, 92, 16, Content::Flat},
        {"wide, many pieces across", 2000, 40, 92, 16, Content::Random},
        {"wide, standard tables", 2000, 40, 92, 8, Content::Smooth, false},
        {"smooth, standard tables, quality 50", 130, 70, 50, 16, Content::Smooth, false},
        // Tall pictures code in several pieces of rows, joined at any bit.
        {"tall, several pieces", 40, 300, 92, 16, Content::Random},
        {"tall, standard tables", 40, 300, 85, 7, Content::Smooth, false},
        {"one column, few bits a piece", 1, 200, 92, 8, Content::Flat},
        {"one column, random", 3, 250, 60, 32, Content::Random},
        {"density", 16, 16, 92, 8, Content::Random, true, true},
        {"profile and density", 20, 12, 92, 8, Content::Smooth, true, true, &icc},
        {"profile of two markers", 9, 9, 92, 4, Content::Random, true, false, &longIcc},
        // Settings the band transform does not do keep libjpeg's own.
        {"subsampled chroma", 17, 33, 85, 8, Content::Random, true, false, nullptr, false},
        {"fast DCT", 17, 33, 92, 8, Content::Random, true, false, nullptr, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto seed = static_cast<unsigned>(c.width * 31 + c.height);
        const test::Bytes picture = pictureOf(c.content, c.width, c.height, seed);
        JpegEncoding encoding;
        encoding.quality = c.quality;
        encoding.optimizeCoding = c.optimize;
        encoding.fullChroma = c.fullChroma;
        encoding.fastDct = c.fastDct;
        if (c.density) {
            encoding.writeDensity = true;
            encoding.xDensity = 300;
            encoding.yDensity = 240;
            encoding.densityUnit = 1;
        }
        if (c.profile) {
            encoding.iccProfile = c.profile->data();
            encoding.iccSize = c.profile->size();
        }
        encoding.transformOnAllCores = false;
        const test::Bytes libjpegs = writtenFile(dir / "libjpeg.jpg", picture, c.width, c.height, c.bandRows, encoding);
        encoding.transformOnAllCores = true;
        const test::Bytes ours = writtenFile(dir / "ours.jpg", picture, c.width, c.height, c.bandRows, encoding);
        ASSERT_FALSE(libjpegs.empty());
        EXPECT_EQ(ours.size(), libjpegs.size());
        EXPECT_TRUE(ours == libjpegs);
        // The same bytes on one thread as on all.
        tbb::task_arena one(1);
        const test::Bytes alone = one.execute(
            [&] { return writtenFile(dir / "alone.jpg", picture, c.width, c.height, c.bandRows, encoding); });
        EXPECT_TRUE(alone == libjpegs);
    }
}

// The quantiser divides as a rounded division would, for every coefficient
// a block of 8-bit samples gives and every baseline table value.
TEST(JpegForwardTransformTest, QuantiserRoundsToTheNearestQuotient) {
    std::uint16_t table[kJpegBlockCoefficients];
    for (int first = 1; first <= 255; first += kJpegBlockCoefficients) {
        for (int i = 0; i < kJpegBlockCoefficients; ++i)
            table[i] = static_cast<std::uint16_t>(std::min(255, first + i));
        const JpegQuantiser q(table);
        for (int i = 0; i < kJpegBlockCoefficients; ++i) {
            const std::uint32_t divisor = std::uint32_t{table[i]} * 8;
            for (std::uint32_t magnitude = 0; magnitude <= 8 * 1024 * 2; ++magnitude) {
                const std::uint64_t quotient =
                    (std::uint64_t{magnitude + q.correction[i]} * q.reciprocal[i]) >> q.shift[i];
                ASSERT_EQ(quotient, (magnitude + divisor / 2) / divisor) << "value " << table[i] << ", " << magnitude;
            }
        }
    }
}

// Real photos, cut to a size that leaves partial blocks at the right and the
// bottom and codes in several pieces of rows, at every quality, with
// optimised and with standard tables: the encoder's transform and coder write
// the bytes libjpeg's own encoder writes from the same rows with the same
// settings, so a libjpeg whose arithmetic moves cannot go unseen.
TEST(JpegForwardTransformTest, RealPhotosAtEveryQualityAreLibjpegsOwnFiles) {
    test::TempDir dir;
    constexpr int w = 99, h = 141;
    for (const char* name : {"photos/immich_curie_portrait.jpg", "photos/immich_curie_portrait_orientation6.jpg",
                             "photos/oiio_tahoe-gps.jpg"}) {
        SCOPED_TRACE(name);
        VUSK_REQUIRE_TESTDATA(path, name);
        // Reduced in the decoder, so the cut holds a fair part of the scene.
        const test::Decoded photo = test::decodeJpeg(test::readBytes(path), 4);
        ASSERT_GE(photo.width, w);
        ASSERT_GE(photo.height, h);
        const int x0 = (photo.width - w) / 2, y0 = (photo.height - h) / 2;
        test::Bytes picture;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                for (int c = 0; c < 3; ++c)
                    picture.push_back(photo.samples[(static_cast<std::size_t>(y) * photo.width + x) * photo.components +
                                                    static_cast<std::size_t>(std::min(c, photo.components - 1))]);
        for (const bool optimize : {true, false}) {
            for (int quality = 1; quality <= 100; ++quality) {
                JpegEncoding encoding;
                encoding.quality = quality;
                encoding.optimizeCoding = optimize;
                const test::Bytes ours = writtenFile(dir / "ours.jpg", picture, w, h, 16, encoding);
                const test::Bytes libjpegs =
                    test::encodeJpeg(picture, w, h, 3, JCS_RGB, quality, {}, [&](jpeg_compress_struct& c) {
                        c.optimize_coding = optimize ? TRUE : FALSE;
                        for (int i = 0; i < c.num_components; ++i)
                            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
                    });
                ASSERT_FALSE(libjpegs.empty());
                ASSERT_TRUE(ours == libjpegs) << "quality " << quality << (optimize ? "" : ", standard tables");
            }
        }
    }
}
