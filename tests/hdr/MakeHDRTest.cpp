/*
 * Runs make_HDR from file paths to the merged image and its reference copy, and records the phases
 * it reports on the way. The number of paths and the settings choose the route: a single file is
 * either opened plainly or expanded into a bracket, and several files are loaded, optionally
 * aligned and deghosted, then merged. Because the phase list shows how far a run got, the failure
 * and cancel tests compare it as well as the result. Two smaller tests cover the settings object
 * and the modulation by the reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hdr/BracketFixtures.h"
#include "hdr/MakeHDR.h"

namespace vusk {
namespace {

using Px = PixelRGB<float>;
using Phase = HDRMergingPhaseName;
using test::RGBImage;

TEST(MakeHDR, SettingsDefaults) {
    const HDRSettings s;
    EXPECT_FALSE(s.align);
    EXPECT_FALSE(s.deghost);
    EXPECT_EQ(s.refIdx, 0);
    EXPECT_EQ(s.deghostAmount, 0);
    EXPECT_FALSE(s.cancel);
    EXPECT_TRUE(s.rawNoiseReduction);
    EXPECT_FALSE(s.chromaticAberrationReduction);
    EXPECT_TRUE(s.singleImageBracket);
    EXPECT_FALSE(s.skipRawThumbnail);
    HDRSettings copy;
    copy.refIdx = 5;
    copy.cancel = true;
    // Assignment has to carry the cancel flag along with the plain members.
    HDRSettings other;
    other = copy;
    EXPECT_EQ(other.refIdx, 5);
    EXPECT_TRUE(other.cancel);
}

// The factors fit 0.75 + 0.5 * blue with blue held at 1: reference blue 0.5 gives 1, 0 gives 0.75,
// and 2 gives 1.25. The merged image isn't clipped, so green 1.6 may grow to 2.0.
TEST(MakeHDR, ReferenceModulation) {
    struct Case {
        Px reference;
        float factor;
    };
    for (const Case& c : {Case{{1.0f, 0.2f, 0.5f}, 1.0f}, Case{Px(0.0f), 0.75f}, Case{{0.3f, 2.0f, 2.0f}, 1.25f}}) {
        auto merged = test::solidImage(3, 2, {0.4f, 1.6f, 0.1f});
        modulateByReference(*merged, *test::solidImage(3, 2, c.reference));
        EXPECT_NEAR(merged->data()[4].r, 0.4f * c.factor, 1e-6f);
        EXPECT_NEAR(merged->data()[4].g, 1.6f * c.factor, 1e-6f);
        EXPECT_NEAR(merged->data()[4].b, 0.1f * c.factor, 1e-6f);
    }
}

// Small bracket files: a generated picture scaled by 2^stops, with the
// camera's compensation tag.
class MakeHDRFiles : public testing::Test {
protected:
    // Files share one directory per test, so a repeated name would overwrite the earlier frame.
    std::string frame(const std::string& name, double stops, int width = 96, int height = 64) {
        return test::writeSmallBracketFrame(dir_ / name, stops, width, height);
    }
    std::string missing() const { return (dir_ / "missing.jpg").string(); }

    // Clears the phases first, so phases_ describes the latest run alone. Read it before calling
    // run again.
    HDRResult run(const std::vector<std::string>& paths, const HDRSettings& settings, _Size<int> size = {0, 0}) {
        phases_.clear();
        return make_HDR(paths, settings, size, [this](Phase p) { phases_.push_back(p); });
    }

    test::TempDir dir_;
    std::vector<Phase> phases_;
};

TEST_F(MakeHDRFiles, Routes) {
    const std::string one = frame("one.jpg", 0.0);
    HDRSettings plain;
    plain.singleImageBracket = false;
    HDRSettings bracket;
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        HDRSettings settings;
        _Size<int> size;
        bool result;
        std::vector<Phase> phases;
        _Size<int> resultSize;
    };
    // LOADING is reported even for an empty list or when no file opens. MERGING appears once there
    // are frames to merge, which a pseudo-bracket has and a plain image doesn't. Size {48, -1}
    // gives height 48 * 64 / 96 = 32.
    const std::vector<Case> cases = {
        {"plain image", {one}, plain, {0, 0}, true, {Phase::LOADING}, {96, 64}},
        {"plain image at a size", {one}, plain, {48, -1}, true, {Phase::LOADING}, {48, 32}},
        {"pseudo-bracket", {one}, bracket, {0, 0}, true, {Phase::LOADING, Phase::MERGING}, {96, 64}},
        {"missing single file", {missing()}, bracket, {0, 0}, false, {Phase::LOADING}, {}},
        {"missing plain file", {missing()}, plain, {0, 0}, false, {Phase::LOADING}, {}},
        {"empty list", {}, bracket, {0, 0}, false, {Phase::LOADING}, {}},
        {"no file opens", {missing(), missing()}, bracket, {0, 0}, false, {Phase::LOADING}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HDRResult r = run(c.paths, c.settings, c.size);
        EXPECT_EQ(phases_, c.phases);
        ASSERT_EQ(r.first != nullptr, c.result);
        EXPECT_EQ(r.second != nullptr, c.result);
        // A failed run returns two null pointers, so there is nothing more to look at.
        if (!c.result) continue;
        EXPECT_EQ(r.first->size(), c.resultSize);
        EXPECT_EQ(r.second->size(), c.resultSize);
        // Holds for the plain image too: the flag marks what came out of make_HDR, not whether a
        // merge took place.
        EXPECT_TRUE(r.first->metadata()->cameraRecord.isHDR);
        const auto own = r.first->imageData({0, 0}, {0, 0, 0, 0}, true);
        EXPECT_NE(own.get(), r.second.get()) << "the reference is a copy, not the image's own buffer";
        for (unsigned long long i = 0; i < own->area(); ++i) {
            const Px p = own->data()[i];
            ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b));
        }
    }
}

TEST_F(MakeHDRFiles, BracketPhasesAndReference) {
    // Listed out of order on purpose. Sorted by exposure they are -3, -1, +1 and +3, so sorted
    // index 2 is the first path in this list.
    const std::vector<std::string> four = {frame("b.jpg", 1.0), frame("a.jpg", -1.0), frame("d.jpg", 3.0),
                                           frame("c.jpg", -3.0)};
    HDRSettings settings;
    HDRResult r = run({four[0], four[1]}, settings);
    EXPECT_EQ(phases_, (std::vector<Phase>{Phase::LOADING, Phase::MERGING}));
    ASSERT_TRUE(r.first);

    settings.align = true;
    settings.deghost = true;
    settings.refIdx = 1;
    r = run(four, settings);
    EXPECT_EQ(phases_, (std::vector<Phase>{Phase::LOADING, Phase::ALIGNING, Phase::DEGHOSTING, Phase::MERGING}));
    ASSERT_TRUE(r.first);

    // Four frames: the reference and the metadata come from sorted frame 2,
    // the one at +1 stop.
    settings = HDRSettings{};
    r = run(four, settings);
    ASSERT_TRUE(r.first && r.second);
    const ImageResult opened = ImageReader::instance().open(four[0], {0, 0}, NO_OPEN_FLAGS, nullptr);
    const auto expected = opened.image->imageData({0, 0}, {0, 0, 0, 0}, true);
    ASSERT_EQ(r.second->size(), expected->size());
    // An exact match with the file opened afresh shows that the reference is the untouched source
    // frame, neither merged nor toned.
    EXPECT_TRUE(std::equal(expected->data(), expected->data() + expected->area(), r.second->data()));
    float bias = 0.0f;
    const auto& exif = r.first->metadata()->exif;
    ASSERT_TRUE(exif);
    const auto it = exif->findKey(Exiv2::ExifKey("Exif.Photo.ExposureBiasValue"));
    ASSERT_NE(it, exif->end());
    bias = it->toFloat(0);
    // The compensation tag tells which file the metadata came from, since each was written with
    // its own stops.
    EXPECT_FLOAT_EQ(bias, 1.0f);
}

TEST_F(MakeHDRFiles, BadBrackets) {
    const std::string a = frame("a.jpg", -1.0), b = frame("b.jpg", 1.0), small = frame("s.jpg", 0.0, 64, 64);
    HDRSettings settings;
    HDRResult r;
    // The small frame is 64 wide against 96. A size mismatch ends the whole merge, unlike an
    // unreadable file, which costs just its own frame.
    std::string log = test::captureLog([&] { r = run({a, small, b}, settings); });
    EXPECT_FALSE(r.first);
    EXPECT_FALSE(r.second);
    EXPECT_NE(log.find("frames of different sizes"), std::string::npos) << log;

    // An unreadable file is left out; the rest still merges.
    log = test::captureLog([&] { r = run({a, missing(), b}, settings); });
    EXPECT_TRUE(r.first);
    EXPECT_NE(log.find("Can't open image at path: " + missing()), std::string::npos) << log;

    // A deghosting reference outside the frames kept falls back to the middle.
    settings.deghost = true;
    // Three frames allow 0 to 2, so 7 is reported and replaced by 1. The run still gives a result.
    settings.refIdx = 7;
    const std::string c = frame("c.jpg", 0.0);
    log = test::captureLog([&] { r = run({a, c, b}, settings); });
    EXPECT_TRUE(r.first);
    EXPECT_NE(log.find("reference index 7"), std::string::npos) << log;
    // The trailing space keeps an index such as 10 from matching.
    EXPECT_NE(log.find("refIdx: 1 "), std::string::npos) << log;
}

// The flag is set before the run starts, so the phases show where each route first looks at it. A
// file bracket gives up right after LOADING, a pseudo-bracket still reports MERGING and then
// returns nothing, and a plain image is returned as usual.
TEST_F(MakeHDRFiles, PresetCancel) {
    const std::string a = frame("a.jpg", -1.0), b = frame("b.jpg", 1.0);
    HDRSettings settings;
    settings.cancel = true;
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        bool singleImageBracket;
        bool result;
        std::vector<Phase> phases;
    };
    for (const Case& c :
         {Case{"bracket stops before opening", {a, b}, true, false, {Phase::LOADING}},
          Case{"pseudo-bracket stops after merging", {a}, true, false, {Phase::LOADING, Phase::MERGING}},
          Case{"plain image ignores it", {a}, false, true, {Phase::LOADING}}}) {
        SCOPED_TRACE(c.name);
        settings.singleImageBracket = c.singleImageBracket;
        const HDRResult r = run(c.paths, settings);
        EXPECT_EQ(r.first != nullptr, c.result);
        EXPECT_EQ(phases_, c.phases);
    }
}

}  // namespace
}  // namespace vusk
