// The host patch-group denoiser: its steps, its tiling, and the entry
// denoiseWithHIFilter on synthetic planes and a real photo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "common/TestUtil.h"
#include "common/NoisyPhotoPlanes.h"
#include "filters/HIFilterDenoise.h"
#include "gpu/HIFiltersDenoise.h"
#include "gpu/TiledProcessorDenoiseCPU.h"
#include "filters/WHTDenoise.h"

namespace vusk {
namespace {

using Plane = std::vector<float>;

// Each seed gives its own repeatable plane, so tests use different seeds for planes that must not
// resemble each other. The cast to size_t comes before the multiplication, so the size is not
// computed in int.
Plane noisePlane(int w, int h, unsigned seed, float lo = 0.2f, float hi = 0.8f) {
    Plane p(std::size_t(w) * h);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (float& v : p) v = d(gen);
    return p;
}

// Largest absolute difference over a's samples; b must be at least as long, and two empty planes
// give 0. NaN samples are left to memcmp in the tests below, because std::max(m, NaN) returns m.
float maxDifference(const Plane& a, const Plane& b) {
    float m = 0;
    for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

// Positions start at 8, advance by 5 and end at length - 16, so a block and its search window stay
// inside. For 66 the steps 8, 13 to 48 are followed by 50. That last gap may be shorter than 5,
// but no position is doubled: 29 gives 8 and 13, where 13 is both a regular step and the end.
TEST(WhtDenoise, ReferencePositionsEndAtTheLastFullNeighbourhood) {
    struct Case {
        int length;
        std::size_t count;
        std::vector<int> tail;
    };
    // A length of 24 is the shortest with a position, since 24 - 16 = 8; 23 would end at 7, before
    // the start, and gives an empty list.
    const std::vector<Case> cases = {
        {66, 10, {8, 13, 18, 23, 28, 33, 38, 43, 48, 50}},
        {1091, 215, {1073, 1075}},
        {2116, 420, {2093, 2098, 2100}},
        {24, 1, {8}},
        {29, 2, {8, 13}},
        {23, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const auto p = referencePositions(c.length);
        ASSERT_EQ(p.size(), c.count);
        // Without this check a list shorter than the tail would make p.end() - tail.size() point
        // before its beginning.
        ASSERT_GE(p.size(), c.tail.size());
        EXPECT_TRUE(std::equal(c.tail.begin(), c.tail.end(), p.end() - c.tail.size()));
    }
}

// The outer side is the inner side plus two borders of 32, raised until outer - 16, the last
// reference position, is a multiple of 25. An inner side of 3 needs 67, which is past 66 and so
// becomes 91; 27 needs exactly 91 and stays there; 28 needs 92 and goes up to 116.
TEST(WhtDenoise, OuterSidesAreWholePhasesAroundTheBorder) {
    struct Case {
        int inner, outer;
    };
    for (const Case& c :
         std::vector<Case>{{1024, 1091}, {2048, 2116}, {1, 66}, {2, 66}, {3, 91}, {27, 91}, {28, 116}}) {
        EXPECT_EQ(hcim::denoiseOuterSide(c.inner, 32, 8, 5), c.outer) << c.inner;
        EXPECT_EQ((c.outer - 16) % 25, 0);
    }
    // The minimum of 64 is not rounded to the pattern above: 64 - 16 = 48 is no multiple of 25.
    EXPECT_EQ(hcim::denoiseOuterSide(1, 0, 8, 5), 64);  // the minimum binds only with a small border

    hcim::TiledProcessorDenoiseCPU processor;
    std::vector<hcim::TiledProcessor::tile_t> tiles;
    // A width of 2049 is shared out evenly as 3 x 683 instead of leaving a narrow rest. Each tile
    // begins 32 pixels before its inner part, so the first one has outerX = -32, outside the
    // image. Rounding widens only the far side: 683 + 64 = 747 becomes 766, which leaves 51 pixels
    // there.
    processor.makeTiles(tiles, 2049, 0, 10);
    ASSERT_EQ(tiles.size(), 3u);
    for (const auto& t : tiles) {
        EXPECT_EQ(t.width, 683);
        EXPECT_EQ(t.outerX, t.x - 32);
        EXPECT_EQ(t.outerWidth, hcim::denoiseOuterSide(683, 32, 8, 5));
        EXPECT_EQ(t.outerHeight, hcim::denoiseOuterSide(10, 32, 8, 5));
    }
}

// With a constant image all distances are 0, so only the handling of ties decides the result. A
// later candidate must not displace an earlier one of equal distance, or the group would change
// with the search order.
TEST(WhtDenoise, AFlatTileKeepsTheFirstCandidatesInVisitingOrder) {
    const int w = 40, h = 40;
    const Plane flat(std::size_t(w) * h, 0.5f);
    const std::int32_t refX[] = {8}, refY[] = {10};
    std::vector<std::uint32_t> matches(16);
    // Arguments after the two position lists are their lengths, here a 1 x 1 grid of references.
    // Each reference receives 16 slots: slot 0 for its own position and 15 for the candidates
    // found.
    whtMatchBlocks(refX, refY, 1, 1, flat.data(), w, h, 0.0f, matches.data());
    EXPECT_EQ(matches[0], std::uint32_t(10 * w + 8));
    // Pairs are x, y offsets from the window's corner, with y running fastest inside a 4 x 4 cell.
    // Slot 1 is (0, 2), or 80, slot 2 is one row lower at 120, and slot 5 starts the next column
    // at 81.
    const int order[15][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3},
                              {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}};
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(matches[k + 1], std::uint32_t((10 - 8 + order[k][1]) * w + (8 - 8 + order[k][0]))) << k;
}

// The test compares distances, not positions, so it holds whichever of two equally near blocks is
// taken.
TEST(WhtDenoise, MatchesAreTheNearestBlocksInAscendingDistance) {
    const int w = 48, h = 48;
    const Plane image = noisePlane(w, h, 3);
    // Both references keep the window of -8 to 7 and the 8 x 8 block inside the image: for x = 20
    // the samples run from 12 to 20 + 7 + 7 = 34, below 48.
    const std::int32_t refX[] = {8, 20}, refY[] = {16};
    std::vector<std::uint32_t> matches(32);
    whtMatchBlocks(refX, refY, 2, 1, image.data(), w, h, 0.0f, matches.data());
    for (int q = 0; q < 2; ++q) {
        const std::uint32_t ref = matches[q * 16];
        EXPECT_EQ(ref, std::uint32_t(16 * w + refX[q]));
        EXPECT_EQ(matches[q * 16 + 1], ref);  // the reference itself, distance 0
        auto distance = [&](std::uint32_t pos) {
            double d = 0;
            for (int a = 0; a < 8; ++a)
                for (int b = 0; b < 8; ++b) {
                    const double e = image[pos + a * w + b] - image[ref + a * w + b];
                    d += e * e;
                }
            return d;
        };
        // Brute force: the 15th smallest distance among the 256 candidates.
        std::vector<double> all;
        // ref is unsigned, so negative offsets wrap modulo 2^32 and the sum still lands on the
        // right index, because no candidate starts before the image.
        for (int dy = -8; dy < 8; ++dy)
            for (int dx = -8; dx < 8; ++dx) all.push_back(distance(ref + dy * w + dx));
        std::sort(all.begin(), all.end());
        // Slot k is held against all[k - 1] because slot 0 is the extra copy of the reference. The
        // candidate list includes the reference too, so all[0] is 0 and belongs to slot 1. The
        // tolerance covers the difference between float and double sums.
        for (int k = 1; k < 16; ++k) EXPECT_NEAR(distance(matches[q * 16 + k]), all[k - 1], 1e-4);
    }
}

// The forward transform stores 64 coefficients for the block starting at each pixel, at (y * w +
// x) * 64. Restoring the blocks therefore checks that layout as well as the arithmetic.
TEST(WhtDenoise, InverseDctUndoesTheForwardDct) {
    const int w = 20, h = 17;
    const Plane image = noisePlane(w, h, 9, -1.0f, 1.0f);
    std::vector<float> coeffs(std::size_t(w) * h * 64);
    whtForwardDct(image.data(), coeffs.data(), w, h);
    // The DC term of an orthonormal 8x8 DCT is the block sum over 8.
    double sum = 0;
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) sum += image[(3 + a) * w + 5 + b];
    // Coefficient 0 of the block at x = 5, y = 3 is at 65 * 64 = 4160.
    EXPECT_NEAR(coeffs[(3 * w + 5) * 64], sum / 8, 1e-5);
    std::vector<float> blocks;
    std::vector<std::pair<int, int>> at;
    // Starts stay below h - 8 and w - 8, which gives 12 x 9 = 108 blocks; the start exactly 8
    // before the end is not used, as in the tile test further down.
    for (int y = 0; y < h - 8; ++y)
        for (int x = 0; x < w - 8; ++x) {
            blocks.insert(blocks.end(), coeffs.begin() + (y * w + x) * 64, coeffs.begin() + (y * w + x + 1) * 64);
            at.emplace_back(x, y);
        }
    // The inverse works in place on packed blocks of 64 and takes their number as a grid, here 108
    // x 1. Coefficients have to be copied out of the per-pixel layout first.
    whtInverseDct(blocks.data(), int(at.size()), 1);
    float worst = 0;
    for (std::size_t k = 0; k < at.size(); ++k)
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 8; ++b)
                worst = std::max(
                    worst, std::abs(blocks[k * 64 + a * 8 + b] - image[(at[k].second + a) * w + at[k].first + b]));
    EXPECT_LE(worst, 1e-5f);
}

TEST(WhtDenoise, OnePassGroupsEqualTheThreeSteps) {
    // Strength 0 keeps every term, a strong one drops most: either way the
    // one-pass groups must be the three steps' groups bit for bit, including
    // the zero terms and a NaN in the image.
    struct Case {
        int w, h;
        float s;
        bool nan;
    };
    // The sides are chosen so that the last reference step is also shorter than 5: 40 x 33 gives
    // columns 8, 13, 18, 23, 24 and rows 8, 13, 17, so 15 groups.
    const Case cases[] = {{40, 33, 0.0f, false}, {57, 48, 5.0f, false}, {40, 40, 1.0f, true}};
    for (const Case& c : cases) {
        Plane image = noisePlane(c.w, c.h, 11 + c.w, -1.0f, 1.0f);
        if (c.nan) image[12 * c.w + 14] = std::nanf("");
        const auto refX = referencePositions(c.w), refY = referencePositions(c.h);
        const int nx = int(refX.size()), ny = int(refY.size());
        ASSERT_GT(nx * ny, 1);
        std::vector<std::uint32_t> matches(std::size_t(nx) * ny * 16);
        // Matching runs on a different plane from the one filtered, so the NaN never enters a
        // distance and both routes receive the same finite-image matches.
        whtMatchBlocks(refX.data(), refY.data(), nx, ny, noisePlane(c.w, c.h, 3).data(), c.w, c.h, 0.0f,
                       matches.data());
        std::vector<float> coeffs(std::size_t(c.w) * c.h * 64);
        // One group is 16 blocks of 64 values, hence 1024 floats for each reference.
        std::vector<float> threeSteps(std::size_t(nx) * ny * 1024), onePass(threeSteps.size());
        whtForwardDct(image.data(), coeffs.data(), c.w, c.h);
        whtFilterGroups(refX.data(), refY.data(), nx, ny, matches.data(), threeSteps.data(), coeffs.data(), nullptr,
                        c.w, c.h, 1.0f, c.s);
        // Each reference owns 16 blocks, so a row of the grid is nx * 16 blocks wide. This step
        // turns the filtered coefficients into pixels, which whtDenoiseGroups delivers directly.
        whtInverseDct(threeSteps.data(), nx * 16, ny);
        whtDenoiseGroups(nx, ny, matches.data(), onePass.data(), image.data(), c.w, 1.0f, c.s);
        // memcmp is needed here: NaN compares unequal to itself as a float, and +0 and -0 compare
        // equal although their bits differ.
        EXPECT_EQ(0, std::memcmp(threeSteps.data(), onePass.data(), threeSteps.size() * sizeof(float)))
            << c.w << "x" << c.h << " s " << c.s;
    }
}

TEST(WhtDenoise, PhaseByPhaseGroupsAggregateAsAllGroupsAtOnce) {
    // Reference rows below a step, a last row that closes a phase (its own
    // serial pass) and one that does not, a NaN: the sums must be those of
    // all groups made first and the 25 phases added after, bit for bit.
    struct Case {
        int w, h;
        float s;
        bool nan;
    };
    // The heights give 2, 9, 6 and 7 rows of references. For 26 the rows are 8 and 10, fewer than
    // the 5 phases in y; for 64 they run from 8 to 48 in full steps.
    const Case cases[] = {{40, 26, 1.0f, false}, {57, 64, 5.0f, false}, {73, 49, 0.0f, false}, {48, 52, 1.0f, true}};
    for (const Case& c : cases) {
        Plane image = noisePlane(c.w, c.h, 5 + c.h, -1.0f, 1.0f);
        if (c.nan) image[20 * c.w + 17] = std::nanf("");
        const auto refX = referencePositions(c.w), refY = referencePositions(c.h);
        const int nx = int(refX.size()), ny = int(refY.size());
        ASSERT_GT(nx * ny, 1);
        std::vector<std::uint32_t> matches(std::size_t(nx) * ny * 16);
        whtMatchBlocks(refX.data(), refY.data(), nx, ny, noisePlane(c.w, c.h, 9).data(), c.w, c.h, 0.0f,
                       matches.data());
        std::vector<float> groups(std::size_t(nx) * ny * 1024);
        whtDenoiseGroups(nx, ny, matches.data(), groups.data(), image.data(), c.w, 1.0f, c.s);
        // Two floats for each pixel, starting at zero because both routes add into them.
        std::vector<float> allAtOnce(std::size_t(c.w) * c.h * 2, 0.0f), phaseByPhase(allAtOnce.size(), 0.0f);
        // Float addition depends on order, so the phase loops, y outside and x inside, are part of
        // the expected result. Swapping them could change the last bits where patches overlap.
        for (int phaseY = 0; phaseY < kWhtStep; ++phaseY)
            for (int phaseX = 0; phaseX < kWhtStep; ++phaseX)
                whtAggregate(phaseX, phaseY, nx, ny, matches.data(), groups.data(), nullptr, c.w, c.h,
                             allAtOnce.data());
        // This call makes and adds the groups itself and needs no groups buffer; it must leave the
        // same sums as the loop above.
        whtDenoiseAggregate(nx, ny, matches.data(), image.data(), c.w, 1.0f, c.s, phaseByPhase.data());
        EXPECT_EQ(0, std::memcmp(allAtOnce.data(), phaseByPhase.data(), allAtOnce.size() * sizeof(float)))
            << c.w << "x" << c.h << " (" << nx << "x" << ny << " references) s " << c.s;
    }
}

// For a side of 66 the last reference is 50, the farthest candidate starts at 57 and its block
// ends at 64. Index 65 therefore gathers no contribution, and dividing an empty sum by an empty
// weight would give NaN instead of the input value.
TEST(WhtDenoise, PixelsNoPatchReachesKeepTheirValue) {
    // Blocks start at most 9 pixels before the tile's end, so its last row
    // and column lie outside every patch.
    hcim::TiledProcessorDenoiseCPU processor;
    // An inner part of 1 x 1 with a border of 32 on each side, which denoiseOuterSide rounds from
    // 65 to 66.
    const hcim::TiledProcessor::tile_t tile{0, 0, 1, 1, -32, -32, 66, 66};
    processor.beginTile(tile);
    const Plane input = noisePlane(66, 66, 4);
    processor.buffer = input;
    // The matches come from what the buffer holds at this moment, so it has to be filled before
    // this call, and matching has to come before denoise, which uses those matches on the same
    // buffer.
    processor.matchBlocks();
    processor.denoise(processor.noiseScale, 5.0f);
    for (int y = 0; y < 66; ++y)
        for (int x = 0; x < 66; ++x) {
            ASSERT_TRUE(std::isfinite(processor.buffer[y * 66 + x]));
            if (x == 65 || y == 65) {
                EXPECT_EQ(processor.buffer[y * 66 + x], input[y * 66 + x]);
            }
        }
}

// At strength 0 no term is removed, so only the rounding of the transforms and of the weighted
// average remains, which the 1e-4 bound allows for. The loop covers both the normal and the fast
// filter.
TEST(DenoiseWithHIFilter, StrengthZeroGivesThePlanesBack) {
    const int w = 90, h = 70;
    for (bool fast : {false, true}) {
        std::vector<Plane> in = {noisePlane(w, h, 1), noisePlane(w, h, 2), noisePlane(w, h, 3)};
        // The inputs lie between 0.2 and 0.8, so a pixel left at -1 would differ by at least 1.2
        // and fail the comparison.
        std::vector<Plane> out(3, Plane(std::size_t(w) * h, -1.0f));
        const float* sources[] = {in[0].data(), in[1].data(), in[2].data()};
        float* destinations[] = {out[0].data(), out[1].data(), out[2].data()};
        denoiseWithHIFilter(sources, in[0].data(), destinations, 3, w, h, 0.0f, nullptr, fast);
        for (int i = 0; i < 3; ++i) EXPECT_LE(maxDifference(in[i], out[i]), 1e-4f) << fast << i;
    }
}

// No planes, no width or no height each count as nothing to do. The buffers are full 40 x 40
// planes in all three cases, so a stray write shows up as a value other than -1.
TEST(DenoiseWithHIFilter, EmptyCallsWriteNothing) {
    struct Case {
        int count, w, h;
    };
    for (const Case& c : std::vector<Case>{{0, 40, 40}, {1, 0, 40}, {1, 40, 0}}) {
        const Plane in = noisePlane(40, 40, 6);
        Plane out(in.size(), -1.0f);
        const float* sources[] = {in.data()};
        float* destinations[] = {out.data()};
        denoiseWithHIFilter(sources, in.data(), destinations, c.count, c.w, c.h, 0.05f, nullptr, false);
        for (float v : out) ASSERT_EQ(v, -1.0f);
    }
}

// A processor that throws during a run is dropped from the manager and its work is done again by
// one that remains. The caller sees neither the exception nor a trace of it in the picture.
TEST(DenoiseWithHIFilter, AFailingProcessorIsReplacedByTheHostOne) {
    struct Broken : hcim::TiledProcessor, hcim::ITiledProcessorDenoise {
        Broken() { name = "Broken"; }
        void matchBlocks() override { throw std::runtime_error("lost device"); }
        void denoise(float, float) override {}
    };
    registerHIFilters(false);
    // Added beside the registered host processor under the same filter name, so a replacement is
    // at hand when this one throws from matchBlocks.
    hcim::TiledProcessorsManager::instance().addProcessor("HIFilterDenoise", std::make_shared<Broken>());
    const int w = 64, h = 48;
    const Plane in = noisePlane(w, h, 8);
    // The two fills differ, so a pixel that neither run writes makes the final comparison fail
    // instead of passing by accident.
    Plane out(in.size(), -1.0f), want(in.size(), -2.0f);
    const float* sources[] = {in.data()};
    float* destinations[] = {out.data()};
    denoiseWithHIFilter(sources, in.data(), destinations, 1, w, h, 0.05f, nullptr, false);
    const auto left = hcim::TiledProcessorsManager::instance().getProcessors("HIFilterDenoise");
    for (const auto& p : left) EXPECT_NE(p->name, "Broken");
    float* reference[] = {want.data()};
    // With Broken gone, this run uses only the remaining processors and serves as the reference
    // for the picture produced after the failure.
    denoiseWithHIFilter(sources, in.data(), reference, 1, w, h, 0.05f, nullptr, false);
    EXPECT_EQ(out, want);
}

// Once no processor is left to take over, the failure has to leave denoiseWithHIFilter as the
// exception that was thrown.
TEST(DenoiseWithHIFilter, EveryProcessorFailingReachesTheCaller) {
    struct Broken : hcim::TiledProcessor, hcim::ITiledProcessorDenoise {
        bool isCPU() const override { return true; }
        void matchBlocks() override { throw std::runtime_error("broken"); }
        void denoise(float, float) override {}
    };
    registerHIFilters(false);
    auto& manager = hcim::TiledProcessorsManager::instance();
    // Clearing after registration leaves Broken as the sole entry. It is added under the Fast
    // name, which is the one looked up when the last argument is true.
    manager.clear();
    manager.addProcessor("HIFilterDenoiseFast", std::make_shared<Broken>());
    const Plane in = noisePlane(32, 32, 2);
    Plane out(in.size());
    const float* sources[] = {in.data()};
    float* destinations[] = {out.data()};
    EXPECT_THROW(denoiseWithHIFilter(sources, in.data(), destinations, 1, 32, 32, 0.05f, nullptr, true),
                 std::runtime_error);
    unregisterHIFilters();
}

// The host processor worked one tile after another: the order the tiles and
// planes worked side by side must reproduce, in place too, where a tile reads
// the border its neighbours have already denoised.
struct TilesInTurn : hcim::TiledProcessorDenoiseCPU {
    // Without a worker to hand tiles to, they run one after another on the calling thread.
    std::shared_ptr<hcim::TiledProcessor> tileWorker() const override { return nullptr; }
};

TEST(DenoiseWithHIFilter, InterleavedPlanesGiveThePackedPlanesBits) {
    // The channels of an interleaved image denoised where they lie, against
    // the same samples in packed planes: one tile (its planes side by side),
    // two tiles (the second reading the first's border), in place and apart,
    // the planes side by side and in turn, and through shared processors,
    // which take packed copies.
    struct Case {
        const char* name;
        int w, h;
        bool inPlace, shared, planesInTurn;
    };
    const Case cases[] = {
        {"one tile in place", 300, 200, true, false, false},
        {"one tile in place, planes in turn", 300, 200, true, false, true},
        {"2 x 1 tiles in place", 1100, 300, true, false, false},
        {"2 x 1 tiles in place, planes in turn", 1100, 300, true, false, true},
        {"2 x 1 tiles apart, planes in turn", 1100, 300, false, false, true},
        {"shared processors, in place", 300, 200, true, true, false},
        {"shared processors, apart", 300, 200, false, true, true},
    };
    constexpr int kCount = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h);
        std::vector<Plane> planes;
        for (int i = 0; i < kCount; ++i) planes.push_back(noisePlane(c.w, c.h, 60 + i));
        const Plane guide = noisePlane(c.w, c.h, 59);
        // Fresh processors for each run: shared ones split the picture in
        // bands by the speed they measured in the run before.
        const auto install = [&c] {
            auto& manager = hcim::TiledProcessorsManager::instance();
            unregisterHIFilters();
            if (c.shared) {
                manager.clear();
                for (int k = 0; k < 2; ++k)
                    manager.addProcessor("HIFilterDenoise", std::make_shared<hcim::TiledProcessorDenoiseCPU>());
            } else {
                registerHIFilters(false);
            }
        };
        install();
        // The runs get copies, since an in-place run overwrites its input and planes must survive
        // for the checks at the end.
        std::vector<Plane> packed = planes, packedOut(kCount, Plane(n, -1.0f));
        std::vector<const float*> sources;
        std::vector<float*> destinations;
        for (int i = 0; i < kCount; ++i) {
            sources.push_back(packed[i].data());
            destinations.push_back(c.inPlace ? packed[i].data() : packedOut[i].data());
        }
        denoiseWithHIFilter(sources.data(), guide.data(), destinations.data(), kCount, c.w, c.h, 0.1f, nullptr, false);
        // References the buffers that the packed run wrote, so it is valid only after that call
        // and as long as packed and packedOut are left alone.
        const std::vector<Plane>& want = c.inPlace ? packed : packedOut;

        Plane interleaved(n * kCount), interleavedOut(n * kCount, -1.0f);
        // Sample k of channel i goes to k * 3 + i; pixel 4 of channel 2 is at 14.
        for (std::size_t k = 0; k < n; ++k)
            for (int i = 0; i < kCount; ++i) interleaved[k * kCount + i] = planes[i][k];
        std::vector<const float*> from;
        std::vector<float*> to;
        // Each channel starts at its own offset, and the stride of kCount passed below steps over
        // the other two. A write outside the own channel would damage a neighbour and be counted
        // there.
        for (int i = 0; i < kCount; ++i) {
            from.push_back(interleaved.data() + i);
            to.push_back((c.inPlace ? interleaved.data() : interleavedOut.data()) + i);
        }
        install();
        denoiseStridedWithHIFilter(from.data(), kCount, guide.data(), to.data(), kCount, c.w, c.h, 0.1f, nullptr, false,
                                   c.planesInTurn);
        unregisterHIFilters();
        const Plane& got = c.inPlace ? interleaved : interleavedOut;
        for (int i = 0; i < kCount; ++i) {
            std::size_t mismatches = 0;
            for (std::size_t k = 0; k < n; ++k)
                mismatches += std::memcmp(&got[k * kCount + i], &want[i][k], sizeof(float)) != 0;
            EXPECT_EQ(mismatches, 0u) << "plane " << i;
            // Equal bits alone would also result from two runs that left the planes as they were,
            // so a visible change is required too.
            EXPECT_GT(maxDifference(want[i], planes[i]), 0.01f) << "plane " << i << " was denoised";
        }
    }
}

TEST(DenoiseWithHIFilter, TilesAndPlanesSideBySideEqualOneAfterAnother) {
    struct Case {
        const char* name;
        int w, h;
        int count;
        bool guideIsFirstPlane;  // else a plane of its own
        bool inPlace;
    };
    // 2100 x 1030 makes 3 x 2 tiles: the third of the first row and the
    // first of the second run together.
    const Case cases[] = {
        {"3 x 2 tiles, two planes in place", 2100, 1030, 2, false, true},
        {"3 x 2 tiles, the guide denoised in place", 2100, 1030, 1, true, true},
        {"2 x 1 tiles, three planes apart", 1100, 300, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Plane> planes;
        for (int i = 0; i < c.count; ++i) planes.push_back(noisePlane(c.w, c.h, 40 + i));
        const Plane guidePlane = noisePlane(c.w, c.h, 39);
        auto run = [&](bool planeByPlane) {
            // Each run starts from fresh copies, because the in-place cases overwrite them and the
            // second run must see the same input as the first.
            std::vector<Plane> in = planes, out(c.count, Plane(planes[0].size(), -1.0f));
            std::vector<const float*> sources;
            std::vector<float*> destinations;
            for (int i = 0; i < c.count; ++i) {
                sources.push_back(in[i].data());
                destinations.push_back(c.inPlace ? in[i].data() : out[i].data());
            }
            // With the guide taken from plane 0 in place, later tiles match on a border that is
            // already denoised. That case has a single plane: run(true) would give a second plane
            // a fully denoised guide, while run(false) would not.
            const float* guide = c.guideIsFirstPlane ? in[0].data() : guidePlane.data();
            // Separate calls take the planes strictly in turn; together with TilesInTurn this
            // gives the fully serial order.
            if (planeByPlane) {
                for (int i = 0; i < c.count; ++i)
                    denoiseWithHIFilter(&sources[i], guide, &destinations[i], 1, c.w, c.h, 0.1f, nullptr, false);
            } else {
                denoiseWithHIFilter(sources.data(), guide, destinations.data(), c.count, c.w, c.h, 0.1f, nullptr,
                                    false);
            }
            return c.inPlace ? in : out;
        };
        // The manager is one shared instance, so processors left by an earlier test are removed
        // before the default set is registered.
        unregisterHIFilters();
        registerHIFilters(false);
        const std::vector<Plane> together = run(false);
        auto& manager = hcim::TiledProcessorsManager::instance();
        manager.clear();
        manager.addProcessor("HIFilterDenoise", std::make_shared<TilesInTurn>());
        const std::vector<Plane> inTurn = run(true);
        unregisterHIFilters();
        for (int i = 0; i < c.count; ++i) {
            EXPECT_TRUE(together[i] == inTurn[i]) << "plane " << i;
            EXPECT_GT(maxDifference(together[i], planes[i]), 0.01f) << "plane " << i << " was denoised";
        }
    }
}

// The name selects the processors, so a name with none registered must fail before any pixel is
// written.
TEST(DenoiseWithHIFilter, UnknownFilterNameThrowsOutOfRange) {
    const Plane in = noisePlane(16, 16, 2);
    Plane out(in.size(), -1.0f);
    const float* sources[] = {in.data()};
    float* destinations[] = {out.data()};
    // Overrides only the name and inherits the constructors, which keeps the rest of the filter as
    // in normal use.
    struct Renamed : hcim::HIFilterDenoise {
        using HIFilterDenoise::HIFilterDenoise;
        std::string name() const override { return "HIFilterDenoiseNone"; }
    } filter(sources, in.data(), destinations, 1, 16, 16, 0.05f);
    EXPECT_THROW(filter.process(nullptr), std::out_of_range);
    for (float v : out) EXPECT_EQ(v, -1.0f);
}

// The bound is relative to the noise measured in the input: an error of 0.020 before would have to
// fall to 0.012 or less. The clean photo is used only for measuring.
TEST(DenoiseWithHIFilter, RemovesMostOfTheNoiseOfARealPhoto) {
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const test::NoisyPhotoPlanes photo(path.string(), 512, 0.02f, 17);
    using P = test::NoisyPhotoPlanes;
    const double before = P::rmse(photo.noisy, photo.clean);
    // Out of place, then in place: the same cut either way.
    auto out = photo.blank();
    const float* sources[] = {photo.noisy[0].data(), photo.noisy[1].data(), photo.noisy[2].data()};
    float* destinations[] = {out[0].data(), out[1].data(), out[2].data()};
    denoiseWithHIFilter(sources, photo.guide.data(), destinations, 3, photo.width, photo.height, 0.05f, nullptr, false);
    EXPECT_LE(P::rmse(out, photo.clean), 0.6 * before);
    auto inPlace = photo.noisy;
    float* same[] = {inPlace[0].data(), inPlace[1].data(), inPlace[2].data()};
    // Passing the same pointer array as sources and destinations makes this run in place. The
    // guide is a separate plane and stays unchanged throughout.
    denoiseWithHIFilter(same, photo.guide.data(), same, 3, photo.width, photo.height, 0.05f, nullptr, false);
    EXPECT_LE(P::rmse(inPlace, photo.clean), 0.6 * before);
}

}  // namespace
}  // namespace vusk
