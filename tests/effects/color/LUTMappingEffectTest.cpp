/*
 * Runs a colour-table effect on small images and compares the pixels it gives with values worked
 * out by hand or straight from the table. Tests write .cube files into a temporary directory or
 * take tables from the test data, make the effect with lutEffect and pass images through run,
 * which hands back both the result flag and the output. The pixels are in the library's working
 * space while the table is looked up in sRGB, so expected values allow for two conversions. Loaded
 * tables outlive an effect in a cache shared between instances, so the order of loads and file
 * changes matters in the cache test.
 */
#include "effects/color/LUTMappingEffect.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "color/ColorTransform.h"
#include "common/TestUtil.h"
#include "effects/EffectTestImages.h"
#include "formats/LUTReaders.h"
#include "frame/EffectIds.h"
#include "io/ImageMagickStart.h"
#include "io/JpegFixtures.h"
#include "processing/EffectFactory.h"
#include "reader/ImageReader.h"

namespace {

using namespace vusk;
using namespace vusk::test;

// A 3-D cube of size n whose entry is rule(r, g, b).
void writeCube(const std::filesystem::path& path, int n, const std::function<PixelRGB<float>(PixelRGB<float>)>& rule) {
    // The table is indexed red first, then green, then blue. A size of 3 samples each channel at
    // 0, 0.5 and 1; n must be at least 2, because n - 1 is the divisor.
    LUTCube cube;
    cube.status = LUTReadStatus::Ok;
    cube.table3D.assign(n, std::vector<std::vector<PixelRGB<float>>>(n, std::vector<PixelRGB<float>>(n)));
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b)
                cube.table3D[r][g][b] = rule({r / float(n - 1), g / float(n - 1), b / float(n - 1)});
    std::ofstream out(path);
    // Nine significant digits are enough to bring a float back exactly from decimal text; a
    // stream's default of six would round the entries.
    out.precision(9);
    // ASSERT returns from the function it stands in, so this helper must return void, and a
    // failure here ends the helper but not the test that called it.
    ASSERT_EQ(cube.write(out), LUTReadStatus::Ok);
}

PixelRGB<float> same(PixelRGB<float> c) { return c; }

// Parameters are set by position: 0 holds the path as optional data, 1 to 3 the sliders. An empty
// path leaves the first one without data, which is how the no-path case is made. The default
// arguments apply the table at full strength with no contrast or saturation change.
std::shared_ptr<Effect> lutEffect(const std::string& path, float amount = 100, float contrast = 0,
                                  float saturation = 0) {
    auto effect = EffectFactory::instance().makeEffectWithID(effect_id::VUSKLUTMappingEffect, nullptr);
    auto& p = effect->parameters();
    if (!path.empty()) p[0].setOptionalData(Parameter::OptionalData(path));
    p[1].setValue(amount);
    p[2].setValue(contrast);
    p[3].setValue(saturation);
    return effect;
}

// The output starts at -7, a value far outside the colours used here, so a pixel the effect did
// not write can be told from one it did. The output image exists even when the run fails, so
// callers may inspect it after a false result.
bool run(Effect& effect, const std::shared_ptr<const RgbImage>& in, std::shared_ptr<RgbImage>& out) {
    out = makeImage(in->width(), in->height(), PixelRGB<float>(-7.0f));
    EffectCallContext ctx(in, out, nullptr, in->rect(), nullptr, nullptr);
    return effect.processImageWrapper(ctx);
}

// Colours well inside the sRGB gamut, in the working space: the look-up
// passes through sRGB, so only colours of that gamut come back unchanged
// from an identity table.
std::shared_ptr<RgbImage> inGamutImage(int w, int h, unsigned seed) {
    auto image = makeRandomImage(w, h, seed, 0.2f, 0.8f);
    void* toTolva = createSrgbToTolvaTransform();
    // The random values from 0.2 to 0.8 are taken as sRGB and converted in place. The size
    // argument of lcms counts pixels, not floats or bytes.
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toTolva), image->data(), image->data(),
                   static_cast<cmsUInt32Number>(image->area()));
    // The transform belongs to the caller, so it is released here once the pixels are converted.
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(toTolva));
    return image;
}

TEST(LUTMapping, IdentityTableReturnsTheInputAndKeepsTheExcess) {
    TempDir dir;
    const auto path = dir / "identity.cube";
    writeCube(path, 33, same);
    auto effect = lutEffect(path.string());
    EXPECT_TRUE(effect->isNeedProcessing());
    const auto in = inGamutImage(9, 7, 4);
    std::shared_ptr<RgbImage> out;
    ASSERT_TRUE(run(*effect, in, out));
    for (int i = 0; i < 63; ++i) {
        EXPECT_NEAR(out->data()[i].r, in->data()[i].r, 1e-3f) << i;
        EXPECT_NEAR(out->data()[i].g, in->data()[i].g, 1e-3f) << i;
        EXPECT_NEAR(out->data()[i].b, in->data()[i].b, 1e-3f) << i;
    }
    // In place the same.
    auto image = std::make_shared<RgbImage>(*in);
    // With one image as source and destination, a pixel must be read in full before it is
    // overwritten. The result has to equal the earlier run exactly, not just within a tolerance,
    // and that run worked on a separate output, so its input is still intact.
    EffectCallContext ctx(image, image, nullptr, image->rect(), nullptr, nullptr);
    ASSERT_TRUE(effect->processImageWrapper(ctx));
    for (int i = 0; i < 63; ++i) EXPECT_EQ(image->data()[i], out->data()[i]);
    // Outside 0..1 the colour is looked up clamped and keeps its excess.
    const PixelRGB<float> p{1.5f, 0.2f, -0.1f};
    std::shared_ptr<RgbImage> over, clamped;
    ASSERT_TRUE(run(*effect, makeImage(1, 1, p), over));
    ASSERT_TRUE(run(*effect, makeImage(1, 1, PixelRGB<float>(1.0f, 0.2f, 0.0f)), clamped));
    // The clamped twin of p is (1, 0.2, 0), so the excess is 0.5, 0 and -0.1. Taking the
    // difference of two outputs cancels whatever the table and the conversions do to the base
    // colour and leaves the excess alone.
    EXPECT_NEAR(over->data()[0].r - clamped->data()[0].r, 0.5f, 1e-6f);
    EXPECT_NEAR(over->data()[0].g, clamped->data()[0].g, 1e-6f);
    EXPECT_NEAR(over->data()[0].b - clamped->data()[0].b, -0.1f, 1e-6f);
    // The clone holds the table.
    const auto copy = effect->clone();
    ASSERT_TRUE(copy);
    // This reads the path of the table last loaded, not the parameter: after a failed load the two
    // differ, as the test of a bad file followed by a good one shows. The clone therefore has to
    // be made after a successful run.
    EXPECT_EQ(std::static_pointer_cast<LUTMappingEffect>(copy)->lutPath(), path.string());
}

TEST(LUTMapping, SaturationContrastAndAmountShapeTheLookedUpColour) {
    TempDir dir;
    const auto path = dir / "identity.cube";
    writeCube(path, 9, same);
    const PixelRGB<float> p{0.8f, 0.4f, 0.2f};
    // The grey of full desaturation is a weighted sum: 0.2348 + 0.2391 + 0.0228, about 0.4967. It
    // is neither the channel mean nor the midpoint of the largest and smallest channel.
    const float l = 0.4f * 0.587f + 0.8f * 0.2989f + 0.2f * 0.114f;
    // Contrast -100 keeps 0.7 of each distance from 0.5, so (0.8, 0.4, 0.2) becomes (0.71, 0.43,
    // 0.29). Amount blends last, over the adjusted colour: at 50 the grey 0.4967 and red 0.8 meet
    // at about 0.648, and at 0 the input returns although contrast and saturation are set. That
    // first case has the tight tolerance because nothing of the look-up may remain in it.
    struct Case {
        const char* name;
        float amount, contrast, saturation;
        PixelRGB<float> expected;
        float tolerance;
    } cases[] = {
        {"amount 0", 0, 50, -100, p, 1e-6f},
        {"greyed", 100, 0, -100, PixelRGB<float>(l), 2e-3f},
        {"flattened", 100, -100, 0, {0.5f + 0.3f * 0.7f, 0.5f - 0.1f * 0.7f, 0.5f - 0.3f * 0.7f}, 2e-3f},
        {"half greyed", 50, 0, -100, {(l + 0.8f) / 2, (l + 0.4f) / 2, (l + 0.2f) / 2}, 2e-3f},
    };
    for (const auto& c : cases) {
        auto effect = lutEffect(path.string(), c.amount, c.contrast, c.saturation);
        std::shared_ptr<RgbImage> out;
        ASSERT_TRUE(run(*effect, makeImage(1, 1, p), out));
        EXPECT_NEAR(out->data()[0].r, c.expected.r, c.tolerance) << c.name;
        EXPECT_NEAR(out->data()[0].g, c.expected.g, c.tolerance) << c.name;
        EXPECT_NEAR(out->data()[0].b, c.expected.b, c.tolerance) << c.name;
    }
}

TEST(LUTMapping, GrayscaleCubeGivesGreys) {
    VUSK_REQUIRE_TESTDATA(grey, "lut/obs_grayscale.cube");
    auto effect = lutEffect(grey.string());
    std::shared_ptr<RgbImage> out;
    ASSERT_TRUE(run(*effect, makeRandomImage(8, 8, 9), out));
    for (int i = 0; i < 64; ++i) {
        // Channels are compared with each other and not with a fixed level, so the check holds
        // whatever grey the table picks for a colour.
        EXPECT_NEAR(out->data()[i].r, out->data()[i].g, 2e-3f) << i;
        EXPECT_NEAR(out->data()[i].g, out->data()[i].b, 2e-3f) << i;
    }
}

TEST(LUTMapping, NoPathCopiesAMissingOrBadFileFailsUnwrittenAndSaysWhy) {
    TempDir dir;
    // Size 2 calls for 2 * 2 * 2 = 8 rows of three numbers, and this file has one full row and one
    // row of two. The temporary stream closes at the end of the statement, so the text is on disk
    // before an effect reads it.
    std::ofstream(dir / "bad.cube") << "LUT_3D_SIZE 2\n0 0 0\n1 0\n";
    std::ofstream(dir / "look.3dl") << "0 512 1023\n";
    // The range goes past 0..1 but stays far from -7, so a copied pixel cannot be mistaken for an
    // unwritten one.
    const auto in = makeRandomImage(5, 4, 2, -0.5f, 1.5f);
    struct Case {
        std::string path;
        bool result, copied;
        std::string reason;
    } cases[] = {
        {"", true, true, ""},
        {(dir / "missing.cube").string(), false, false,
         "cannot read LUT file \"" + (dir / "missing.cube").string() + "\": no such file"},
        {(dir / "bad.cube").string(), false, false, "cannot read LUT file \"" + (dir / "bad.cube").string() + "\": "},
        {(dir / "look.3dl").string(), false, false, "cannot read LUT file \"" + (dir / "look.3dl").string() + "\": "},
    };
    for (const auto& c : cases) {
        auto effect = lutEffect(c.path);
        std::shared_ptr<RgbImage> out;
        std::string err;
        bool ok = false;
        captureLog([&] { err = captureStderr([&] { ok = run(*effect, in, out); }); });
        EXPECT_EQ(ok, c.result) << c.path;
        // A failed run must leave the fill value in place, not a copy of the input; one pixel
        // stands for the image.
        EXPECT_EQ(out->data()[3], c.copied ? in->data()[3] : PixelRGB<float>(-7.0f)) << c.path;
        // The reason starts with what could not be read and goes on to why.
        if (c.reason.empty()) {
            // The empty reason is compared whole, since an empty prefix would match any text.
            EXPECT_EQ(effect->failureReason(), "");
        } else {
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means "starts with". The rest of the message, the detailed cause, stays open.
            EXPECT_EQ(effect->failureReason().rfind(c.reason, 0), 0u) << effect->failureReason();
        }
    }
}

TEST(LUTMapping, ABadFileThenAGoodOneWorks) {
    TempDir dir;
    // Red is inverted, so this table differs from an identity and a run that merely copied the
    // input would not look the same.
    writeCube(dir / "good.cube", 5, [](PixelRGB<float> c) { return PixelRGB<float>(1.0f - c.r, c.g, c.b); });
    std::ofstream(dir / "bad.cube") << "LUT_3D_SIZE 2\n";
    auto effect = lutEffect((dir / "good.cube").string());
    const auto in = makeImage(2, 2, PixelRGB<float>(0.5f));
    std::shared_ptr<RgbImage> good, bad, again;
    ASSERT_TRUE(run(*effect, in, good));
    effect->parameters()[0].setOptionalData(Parameter::OptionalData((dir / "bad.cube").string()));
    captureLog([&] { EXPECT_FALSE(run(*effect, in, bad)); });
    // After the failed load the effect still names the good table, although its parameter now
    // names the bad one. Setting the good path again must then work and give the same pixel as
    // before.
    EXPECT_EQ(std::static_pointer_cast<LUTMappingEffect>(effect)->lutPath(), (dir / "good.cube").string());
    effect->parameters()[0].setOptionalData(Parameter::OptionalData((dir / "good.cube").string()));
    ASSERT_TRUE(run(*effect, in, again));
    EXPECT_EQ(again->data()[0], good->data()[0]);
}

TEST(LUTMapping, LoadedTablesAreSharedThroughTheCacheOfTwentyPaths) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 21; ++i) {
        paths.push_back((dir / ("look" + std::to_string(i) + ".cube")).string());
        // Each table lifts blue by its own step, 0.01 for path 1 and 0.2 for path 20, so taking
        // the table of another path would change the pixel. The largest entry is 0.5 + 0.2 = 0.7,
        // inside 0..1.
        const float lift = 0.01f * static_cast<float>(i);
        writeCube(paths.back(), 3, [lift](PixelRGB<float> c) { return PixelRGB<float>(c.r, c.g, c.b * 0.5f + lift); });
    }
    const auto in = makeImage(2, 1, PixelRGB<float>(0.4f));
    std::shared_ptr<RgbImage> first, cached, reread;
    auto effect = lutEffect(paths[1]);
    const std::string loaded = captureLog([&] { ASSERT_TRUE(run(*effect, in, first)); });
    // The first load has to come from the file, or the later cache message would prove nothing.
    EXPECT_EQ(loaded.find("Loading LUT-table from cache!"), std::string::npos) << loaded;

    // Another instance takes the table from the cache and reads no file.
    std::ofstream(paths[1]) << "damaged";
    // The file no longer holds a table, so a successful run with the same pixel can come only from
    // the cached one. A fresh instance is used to show that the cache is shared and not kept by
    // the first effect.
    auto second = lutEffect(paths[1]);
    const std::string log = captureLog([&] { ASSERT_TRUE(run(*second, in, cached)); });
    EXPECT_NE(log.find("LUTMappingEffect. Loading LUT-table from cache!"), std::string::npos) << log;
    EXPECT_EQ(cached->data()[0], first->data()[0]);

    // Twenty more paths push it out: the file is read again (and is now damaged).
    writeCube(paths[0], 3, same);
    for (int i = 0; i < 21; ++i) {
        // Paths 0 and 2 to 20 make twenty loads. Path 1 is left out so that its entry is not used
        // again in between and can fall out of the cache.
        if (i == 1) continue;
        auto other = lutEffect(paths[static_cast<std::size_t>(i)]);
        std::shared_ptr<RgbImage> out;
        captureLog([&] { EXPECT_TRUE(run(*other, in, out)) << i; });
    }
    auto third = lutEffect(paths[1]);
    // Failure is the proof here: the run would succeed if the old table were still cached, but it
    // has to read the damaged file.
    const std::string after = captureLog([&] { EXPECT_FALSE(run(*third, in, reread)); });
    EXPECT_EQ(after.find("Loading LUT-table from cache!"), std::string::npos) << after;
}

// A real photo reduced to at most 160 pixels wide, as the library reads it
// into the working space; empty when it cannot be read.
std::shared_ptr<RgbImage> reducedPhoto(const std::filesystem::path& source, const std::filesystem::path& copy) {
    // ImageMagick has to be set up before the first image object is made.
    initImageMagick();
    try {
        Magick::Image image;
        image.read(source.string());
        // A height of 0 leaves the height to follow from the width, so the proportions stay.
        image.resize(Magick::Geometry(160, 0));
        image.write(copy.string());
    } catch (const Magick::Exception&) {
        // The exception becomes a null result, so that the caller's assertion can name the photo
        // that failed.
        return nullptr;
    }
    // The reduced copy is opened again through the library's own reader, because that is what
    // brings the pixels into the working space.
    const ImageResult opened = ImageReader::instance().open(copy.string(), {0, 0}, NO_OPEN_FLAGS, nullptr);
    return opened.image ? opened.image->copy({}) : nullptr;
}

// The file's table applied as it is meant to be, in sRGB: each pixel taken
// to sRGB, looked up, and brought from the table's domain to 0..1.
PixelRGB<float> appliedDirectly(const BaseLUTMapper& lut, bool threeD, PixelRGB<float> working) {
    const PixelRGB<float> m = lut.map(clampValue(tolvaRgbToSrgbPixel(working)));
    // One-dimensional tables already give final values. A cube's result is still in the table's
    // domain and is rescaled per channel: with a domain of 0 to 2, a value of 1 becomes 0.5.
    if (!threeD) return clampValue(m);
    const auto unit = [&](float v, int c) { return (v - lut.domainMin[c]) / (lut.domainMax[c] - lut.domainMin[c]); };
    return clampValue(PixelRGB<float>{unit(m.r, 0), unit(m.g, 1), unit(m.b, 2)});
}

TEST(LUTMapping, AgreesWithTheFileAppliedDirectlyOnRealPhotos) {
    VUSK_REQUIRE_TESTDATA(lutDir, "lut/ocio_iridas_3d.cube");
    VUSK_REQUIRE_TESTDATA(tahoe, "photos/oiio_tahoe-gps.jpg");
    VUSK_REQUIRE_TESTDATA(astronaut, "photos/skimage_astronaut.png");
    VUSK_REQUIRE_TESTDATA(portrait, "photos/immich_curie_portrait.jpg");
    TempDir dir;
    std::vector<std::shared_ptr<RgbImage>> photos;
    for (const auto& photo : {tahoe, astronaut, portrait}) {
        photos.push_back(reducedPhoto(photo, dir / ("photo" + std::to_string(photos.size()) + ".png")));
        ASSERT_TRUE(photos.back()) << photo;
    }
    // Small cubes: a red and blue swap, and a strong curve on three points.
    writeCube(dir / "swap2.cube", 2, [](PixelRGB<float> c) { return PixelRGB<float>{c.b, c.g, c.r}; });
    // On three points the squared red is stored as 0, 0.25 and 1, with straight lines between, so
    // an input of 0.25 gives 0.125 and not 0.0625. The reference reads the same table, so this
    // coarseness does not count as an error.
    writeCube(dir / "curve3.cube", 3, [](PixelRGB<float> c) {
        return PixelRGB<float>{c.r * c.r, std::sqrt(c.g), 0.2f + 0.6f * c.b};
    });
    // The effect reads the file's table in the file's space, so small and
    // large tables, smooth or bending sharply at their points, agree alike:
    // only the rounding of the two conversions is left, far below a level.
    constexpr float kMaxLevels = 0.5f;
    // Despite its name, lutDir is the path of one table file; the other tables lie beside it.
    const std::filesystem::path data = lutDir.parent_path();
    const std::filesystem::path tables[] = {
        dir / "swap2.cube",
        dir / "curve3.cube",
        data / "ocio_iridas_3d.cube",
        data / "ocio_lut3d_arbitrary.csp",
        data / "ocio_lut3d_red-only.csp",
        data / "ocio_test_8cube.look",
        data / "obs_grayscale.cube",
        data / "obs_original_1d.cube",
        // Five points over a domain four times as wide as the photo's colours.
        data / "ocio_iridas_1d.cube",
        // Tables that bend sharply at each of their points.
        data / "ocio_discreet-3d-lut.3dl",
        data / "ocio_lustre_33x33x33.3dl",
    };
    for (const std::filesystem::path& table : tables) {
        SCOPED_TRACE(table.filename().string());
        std::string failure;
        // The table is loaded a second time outside the effect, to give a reference that does not
        // pass through the effect's code.
        const std::shared_ptr<BaseLUTMapper> loaded = loadLUT(table.string(), &failure);
        ASSERT_TRUE(loaded) << failure;
        // The mapper's type tells cubes from curves, which decides whether appliedDirectly
        // rescales the result.
        const bool threeD = dynamic_cast<const TetrahedralLUTMapper*>(loaded.get()) != nullptr;
        auto effect = lutEffect(table.string());
        float worst = 0.0f;
        double sum = 0.0;
        std::size_t count = 0;
        for (const auto& photo : photos) {
            std::shared_ptr<RgbImage> out;
            ASSERT_TRUE(run(*effect, photo, out));
            for (std::size_t i = 0; i < photo->area(); ++i) {
                const PixelRGB<float> want = appliedDirectly(*loaded, threeD, photo->data()[i]);
                // The output goes back to sRGB first, because the reference is in sRGB and the
                // limits count 8-bit levels there.
                const PixelRGB<float> got = tolvaRgbToSrgbPixel(out->data()[i]);
                const float d =
                    std::max({std::fabs(got.r - want.r), std::fabs(got.g - want.g), std::fabs(got.b - want.b)});
                worst = std::max(worst, d);
                sum += d;
                ++count;
            }
        }
        // Half a level is about 0.002 on the 0..1 scale. The mean limit is ten times tighter, so a
        // small error spread over the whole photo fails even when no pixel stands out.
        EXPECT_LE(255.0f * worst, kMaxLevels);
        EXPECT_LE(255.0 * sum / static_cast<double>(count), 0.05);
    }
}

TEST(LUTMapping, TablesAreUsedAsTheFileHoldsThem) {
    // A long 1-D table costs its own entries, not a grid built from it.
    auto wide = std::make_shared<LinearLUTMapper>();
    wide->size = 4096;
    wide->entries.resize(4096);
    for (int i = 0; i < 4096; ++i) wide->entries[static_cast<std::size_t>(i)] = PixelRGB<float>(i / 4095.0f);
    // Each broken table is a copy of a good one with a single defect, so a rejection can be put
    // down to that defect.
    auto emptyDomain = std::make_shared<LinearLUTMapper>(*wide);
    // A domain with no width would make the rescaling divide by zero.
    emptyDomain->domainMax[1] = emptyDomain->domainMin[1];
    auto notANumber = std::make_shared<LinearLUTMapper>(*wide);
    // Comparisons with NaN are false, so a test such as "max <= min" alone would let this domain
    // through.
    notANumber->domainMax[2] = std::nanf("");
    auto noEntries = std::make_shared<LinearLUTMapper>(*wide);
    noEntries->entries.clear();
    auto cube = std::make_shared<TetrahedralLUTMapper>();
    cube->fill([](const PixelRGB<float>& c) { return c; }, 2);
    auto hollowCube = std::make_shared<TetrahedralLUTMapper>(*cube);
    hollowCube->table[1][1].clear();
    struct Case {
        const char* what;
        std::shared_ptr<BaseLUTMapper> table;
        bool usable;
    } cases[] = {
        {"a 4096-entry curve", wide, true},
        {"a two-point cube", cube, true},
        {"an empty domain", emptyDomain, false},
        {"a domain that is not a number", notANumber, false},
        {"a curve without entries", noEntries, false},
        {"a cube with a row missing", hollowCube, false},
    };
    // In the sRGB gamut an identity comes back as the colour it was given.
    const auto in = inGamutImage(6, 5, 8);
    for (const Case& c : cases) {
        const auto lut = FileSpaceLUT::make(c.table);
        // Unusable tables are refused when the look-up is made, by a null result, so there is
        // nothing to map for them.
        ASSERT_EQ(lut != nullptr, c.usable) << c.what;
        if (!lut) continue;
        for (std::size_t i = 0; i < in->area(); ++i) {
            // This map takes and returns working-space colours, unlike the table's own map, which
            // appliedDirectly feeds with sRGB. That is why an identity table can be compared with
            // the input directly.
            const PixelRGB<float> p = in->data()[i], m = lut->map(p);
            EXPECT_NEAR(m.r, p.r, 1e-4f) << c.what;
            EXPECT_NEAR(m.g, p.g, 1e-4f) << c.what;
            EXPECT_NEAR(m.b, p.b, 1e-4f) << c.what;
        }
    }
}

}  // namespace
