// The OpenCL patch-group denoise processors against host references of
// their own scheme, and beside the host processor on a real photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "GpuTestSupport.h"
#include "common/TestUtil.h"
#include "common/NoisyPhotoPlanes.h"
#include "filters/HIFilterDenoise.h"
#include "gpu/HIFiltersDenoise.h"
#include "gpu/TiledProcessorDenoiseCPU.h"
#include "gpu/TiledProcessorDenoiseWHTOCL.h"
#include "tools/CliRun.h"

namespace vusk {
namespace {

using hcim::TiledProcessorDenoiseWHTOCL;
using tile_t = hcim::TiledProcessor::tile_t;
using Plane = std::vector<float>;

// A fixed seed makes the plane repeatable, and the default range of 0.2 to 0.8 stays positive, so
// a caller can use -1 as a mark for pixels that were never written.
Plane noisePlane(std::size_t n, unsigned seed, float lo = 0.2f, float hi = 0.8f) {
    Plane p(n);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (float& v : p) v = d(gen);
    return p;
}

// Takes the first context without checking that one exists, so a test must pass
// VUSK_REQUIRE_OPENCL before calling this. The fast variant comes back through the base pointer,
// which lets one test body loop over both.
std::unique_ptr<TiledProcessorDenoiseWHTOCL> makeProcessor(bool fast) {
    auto context = test::openCLContexts().front();
    return fast ? std::make_unique<hcim::TiledProcessorDenoiseWHTFastOCL>(context)
                : std::make_unique<TiledProcessorDenoiseWHTOCL>(context, false);
}

// A 1 x 1 inner tile at the origin, outer side from the denoise tiling.
tile_t smallTile(int inner = 1) {
    // The outer square starts 32 pixels before the inner one on both axes, matching the 32 passed
    // here. Buffer coordinates therefore count from (-32, -32) of the image.
    const int outer = hcim::denoiseOuterSide(inner, 32, 8, 5);
    return {0, 0, inner, inner, -32, -32, outer, outer};
}

// Reads back the match table that matchBlocks leaves on the device, so call it after matchBlocks
// and before finish. The count is in entries, not bytes, and the context stays acquired until the
// read is done.
std::vector<std::uint32_t> readOffsets(TiledProcessorDenoiseWHTOCL& p, std::size_t count) {
    std::vector<std::uint32_t> offsets(count);
    const auto lock = p.context->acquire();
    p.context->readBuffer(p.offsetsBuffer, count * sizeof(std::uint32_t), offsets.data());
    return offsets;
}

// Squared difference of two 8 x 8 patches, given as linear offsets of their top-left pixels in a
// plane of width w. Summing in double keeps rounding well below the tolerance of the match test.
double blockDistance(const Plane& image, int w, std::uint32_t a, std::uint32_t b) {
    double d = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const double e = double(image[a + r * w + c]) - image[b + r * w + c];
            d += e * e;
        }
    return d;
}

TEST(DenoiseWHTOpenCL, LaunchesCoverTheIndicesThePhasesFilter) {
    EXPECT_EQ(TiledProcessorDenoiseWHTOCL::matchedIndices(66), 9);  // of (66 - 16) / 5 = 10
    std::vector<int> filtered;
    // Phase s filters the indices s, s + 5, s + 10 and so on. For side 66 phase 0 launches two
    // groups (0 and 5) and the other phases one each, which gives 0 to 5 with no gap and no index
    // filtered twice.
    for (int s = 0; s < 5; ++s)
        for (int g = 0; g < TiledProcessorDenoiseWHTOCL::stackGroups(66, s); ++g) filtered.push_back(5 * g + s);
    std::sort(filtered.begin(), filtered.end());
    EXPECT_EQ(filtered, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Every filtered index is matched, and the last launched match window of
    // the largest tile ends inside its buffer.
    for (int side : {66, 91, 1091, 2116}) {
        const int matched = TiledProcessorDenoiseWHTOCL::matchedIndices(side);
        for (int s = 0; s < 5; ++s)
            EXPECT_LE(5 * (TiledProcessorDenoiseWHTOCL::stackGroups(side, s) - 1) + s, matched - 1);
        // The reference patch of index i starts at 8 + 5 * i. For side 66 the last matched index
        // is 8, so the patch starts at 48, and the tested offset is 63 * 66 + 63 = 4221, below the
        // 4356 pixels of the buffer.
        const long last = 8 + 5L * (matched - 1);
        EXPECT_LT((last + 15) * side + last + 15, long(side) * side) << side;
    }
}

TEST(DenoiseWHTOpenCL, BothProcessorsRegisterAndTheHostStaysIdle) {
    VUSK_REQUIRE_OPENCL();
    // The manager is a shared instance, so it is emptied first; otherwise earlier registrations
    // would upset the exact count below.
    unregisterHIFilters();
    registerHIFilters(false);
    const std::size_t contexts = test::openCLContexts().size();
    struct Case {
        const char* filter;
        const char* prefix;
    };
    for (const Case& c :
         {Case{"HIFilterDenoise", "DenoiseWHTOCL | "}, Case{"HIFilterDenoiseFast", "DenoiseWHTFastOCL | "}}) {
        const auto list = hcim::TiledProcessorsManager::instance().getProcessors(c.filter);
        // One processor per OpenCL context plus the host one, which has to stand last in the list.
        ASSERT_EQ(list.size(), contexts + 1) << c.filter;
        EXPECT_TRUE(list.back()->isCPU());
        // rfind with position 0 can match only at the start of the name, so this is a prefix test.
        EXPECT_EQ(list.front()->name.rfind(c.prefix, 0), 0u) << list.front()->name;
    }
    const int w = 70, h = 50;
    const Plane in = noisePlane(std::size_t(w) * h, 1);
    // The input lies between 0.2 and 0.8, so a -1 left in the output marks a pixel that no
    // processor wrote.
    Plane out(in.size(), -1.0f);
    const float* sources[] = {in.data()};
    float* destinations[] = {out.data()};
    denoiseWithHIFilter(sources, in.data(), destinations, 1, w, h, 0.05f, nullptr, false);
    const auto list = hcim::TiledProcessorsManager::instance().getProcessors("HIFilterDenoise");
    EXPECT_EQ(list.back()->performance, 0.25);  // never measured: it got no rows
    EXPECT_NE(list.front()->performance, 1.0);
    for (float v : out) ASSERT_NE(v, -1.0f);
}

TEST(DenoiseWHTOpenCL, KernelsBeyondTheDeviceLimitAndRaisedStatusesAreRefused) {
    VUSK_REQUIRE_OPENCL();
    auto p = makeProcessor(false);
    const std::size_t limit = p->context->getMaxWorkGroupSize();
    // The width alone equals the device limit, so a second row doubles the item count past it:
    // with a limit of 256 the request is 256 x 2 = 512 items.
    const auto side = static_cast<std::int32_t>(limit);
    // A plain try block rather than EXPECT_THROW, because the message has to be compared as well
    // as the type.
    try {
        p->loadKernel({"zero_mem.cl_source", side, 2});
        ADD_FAILURE() << "a work-group of " << 2 * limit << " items was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot init OpenCL device");
    }
    // finish gives the device memory back, then reports the cancel.
    ImageProcessingStatus status(std::make_shared<bool>(true));
    p->setStatus(&status);
    EXPECT_NE(p->deviceBuffer.mem(), nullptr);
    EXPECT_EQ(p->maxTileWidth, 2048);
    EXPECT_THROW(p->finish(), ImageProcessingStatus::cancelException);
    EXPECT_EQ(p->deviceBuffer.mem(), nullptr);
    EXPECT_EQ(p->numDenBuffer.mem(), nullptr);
}

TEST(DenoiseWHTOpenCL, StrengthZeroGivesTheTileBack) {
    VUSK_REQUIRE_OPENCL();
    for (bool fast : {false, true}) {
        auto p = makeProcessor(fast);
        p->setStatus(nullptr);
        const tile_t tile = smallTile(40);
        p->beginTile(tile);
        // The plane takes its size from the buffer after beginTile, and is kept as a separate copy
        // because denoise writes its result back into the buffer.
        const Plane in = noisePlane(p->buffer.size(), 2);
        p->buffer = in;
        p->matchBlocks();
        // With strength 0 the threshold is 0, so no nonzero coefficient is dropped. Each patch
        // then returns from its forward and inverse transforms unchanged, and averaging equal
        // values gives the input back up to rounding.
        p->denoise(p->noiseScale, 0.0f);
        float worst = 0;
        for (std::size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(p->buffer[i] - in[i]));
        EXPECT_LE(worst, 1e-4f) << fast;
        p->endTile();
        p->finish();
        EXPECT_EQ(p->deviceBuffer.mem(), nullptr);
    }
}

TEST(DenoiseWHTOpenCL, MatchesAreTheNearestCandidatesInOrder) {
    VUSK_REQUIRE_OPENCL();
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        auto p = makeProcessor(fast);
        p->setStatus(nullptr);
        const tile_t tile = smallTile();
        const int w = tile.outerWidth;
        p->beginTile(tile);
        const Plane image = noisePlane(p->buffer.size(), 3);
        p->buffer = image;
        p->matchBlocks();
        // The table has wInd entries per row and column, each holding group offsets. The fast
        // variant keeps 8 matches from every second position; the full one keeps 16 from every
        // position.
        const int wInd = (w - 16) / 5, group = fast ? 8 : 16, spacing = fast ? 2 : 1;
        const auto offsets = readOffsets(*p, std::size_t(wInd) * wInd * group);
        const int matched = TiledProcessorDenoiseWHTOCL::matchedIndices(w);
        // Only the first matched indices of each row and column are checked, while the stride
        // stays wInd. For side 66 that means 9 used out of 10.
        for (int gj = 0; gj < matched; ++gj)
            for (int gi = 0; gi < matched; ++gi) {
                // The smallest reference is at row 8, column 8, so the window reaching 8 back
                // never leaves the plane. Negative steps wrap in the unsigned sum and still give
                // the right offset.
                const std::uint32_t ref = std::uint32_t((8 + 5 * gj) * w + 8 + 5 * gi);
                std::vector<double> all;
                // The brute-force search covers -8 to 7 on both axes: 256 candidates at spacing 1,
                // 64 at spacing 2. Both include the zero step, so the reference itself is the
                // nearest at distance 0.
                for (int dy = -8; dy < 8; dy += spacing)
                    for (int dx = -8; dx < 8; dx += spacing)
                        all.push_back(blockDistance(image, w, ref, ref + dy * w + dx));
                std::sort(all.begin(), all.end());
                const std::uint32_t* got = offsets.data() + (gj * wInd + gi) * group;
                ASSERT_EQ(got[0], ref);
                // Distances are compared rather than offsets, because candidates at nearly equal
                // distance may come out in either order on the device.
                for (int k = 1; k < group; ++k) ASSERT_NEAR(blockDistance(image, w, ref, got[k]), all[k], 1e-4) << k;
            }
        p->finish();
    }
}

// The device scheme on the host: orthonormal Walsh-Hadamard patches, the
// group transform with a hard threshold, unit weights, the phased launches.
void wht(float* v, int n, float scale) {
    // In-place butterflies with half = 4, 2, 1 for n = 8; n must be a power of two. Applied twice
    // without scaling it multiplies the input by n, so the two scales of a round trip must have
    // the product 1 / n.
    for (int half = n / 2; half > 0; half /= 2)
        for (int i = 0; i < n; i += 2 * half)
            for (int k = i; k < i + half; ++k) {
                const float a = v[k], b = v[k + half];
                v[k] = a + b;
                v[k + half] = a - b;
            }
    for (int k = 0; k < n; ++k) v[k] *= scale;
}

void patchTransform(float* patch) {
    // This is 1 / sqrt(8), which makes the patch transform its own inverse. hostScheme relies on
    // that and calls the same function in both directions.
    const float s = 0.35355339059327f;
    // Columns are gathered into a contiguous array because wht works on adjacent values; the rows
    // below already are contiguous.
    for (int c = 0; c < 8; ++c) {
        float v[8];
        for (int r = 0; r < 8; ++r) v[r] = patch[r * 8 + c];
        wht(v, 8, s);
        for (int r = 0; r < 8; ++r) patch[r * 8 + c] = v[r];
    }
    for (int r = 0; r < 8; ++r) wht(patch + r * 8, 8, s);
}

// T is compared with squared coefficients, so callers pass the square of the limit. The offsets
// come from the device, which leaves matching out of the comparison and tests only filtering and
// aggregation.
Plane hostScheme(const Plane& image, const std::vector<std::uint32_t>& offsets, int w, int group, float T) {
    const int wInd = (w - 16) / 5;
    std::vector<double> num(image.size(), 0.0), den(image.size(), 0.0);
    for (int sj = 0; sj < 5; ++sj)
        for (int si = 0; si < 5; ++si)
            for (int gy = 0; gy < TiledProcessorDenoiseWHTOCL::stackGroups(w, sj); ++gy)
                for (int gx = 0; gx < TiledProcessorDenoiseWHTOCL::stackGroups(w, si); ++gx) {
                    // The grid index is 5 * gy + sj down and 5 * gx + si across, the same phase
                    // layout the launch test checks, with wInd as the row stride of the table.
                    const std::uint32_t* o = offsets.data() + ((5 * gy + sj) * wInd + 5 * gx + si) * group;
                    std::vector<float> stack(std::size_t(group) * 64);
                    for (int k = 0; k < group; ++k) {
                        for (int r = 0; r < 8; ++r)
                            for (int c = 0; c < 8; ++c) stack[k * 64 + r * 8 + c] = image[o[k] + r * w + c];
                        patchTransform(&stack[k * 64]);
                    }
                    // Each of the 64 patch coefficients is transformed across the group. The
                    // forward pass is unscaled and the inverse carries the whole 1 / group, so the
                    // threshold applies to unnormalised values. No coefficient is exempt, not even
                    // the first.
                    for (int c = 0; c < 64; ++c) {
                        float z[16];
                        for (int k = 0; k < group; ++k) z[k] = stack[k * 64 + c];
                        wht(z, group, 1.0f);
                        for (int k = 0; k < group; ++k) z[k] = z[k] * z[k] > T ? z[k] : 0.0f;
                        wht(z, group, 1.0f / float(group));
                        for (int k = 0; k < group; ++k) stack[k * 64 + c] = z[k];
                    }
                    for (int k = 0; k < group; ++k) {
                        patchTransform(&stack[k * 64]);
                        for (int r = 0; r < 8; ++r)
                            for (int c = 0; c < 8; ++c) {
                                // Every member of the group is written back at its own position,
                                // not just the reference patch. The denominator counts how many
                                // patches landed on each pixel.
                                num[o[k] + r * w + c] += stack[k * 64 + r * 8 + c];
                                den[o[k] + r * w + c] += 1.0;
                            }
                    }
                }
    // Starting from the input leaves pixels that no patch covered as they were, and avoids a
    // division by zero there.
    Plane out = image;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (den[i] > 0) out[i] = float(num[i] / den[i]);
    return out;
}

TEST(DenoiseWHTOpenCL, StackAndAggregationEqualTheHostScheme) {
    VUSK_REQUIRE_OPENCL();
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        auto p = makeProcessor(fast);
        p->setStatus(nullptr);
        const tile_t tile = smallTile(30);
        const int w = tile.outerWidth;
        p->beginTile(tile);
        const Plane image = noisePlane(p->buffer.size(), 4);
        p->buffer = image;
        p->matchBlocks();
        const int group = fast ? 8 : 16;
        const int wInd = (w - 16) / 5;
        const auto offsets = readOffsets(*p, std::size_t(wInd) * wInd * group);
        const float s = 8.0f;
        // Must agree with the threshold the device derives from the same noise scale and strength;
        // it is squared when passed to hostScheme.
        const float limit = s * p->noiseScale * 2.828427f;
        p->denoise(p->noiseScale, s);
        const Plane want = hostScheme(image, offsets, w, group, limit * limit);
        float worst = 0;
        int changed = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            worst = std::max(worst, std::abs(p->buffer[i] - want[i]));
            changed += want[i] != image[i];
        }
        EXPECT_LE(worst, 1e-4f);
        // Guards against an empty pass: if the threshold altered nothing, both sides would
        // trivially equal the input.
        EXPECT_GT(changed, 1000);
        // Pixels beyond every filtered patch keep their input.
        int reach = 0;  // one past the last pixel a filtered group can touch
        // For side 66 the largest filtered index is 5, so reach is 8 + 25 + 15 = 48. The window
        // can shift a match by 7 and the patch adds 7 more, making 47 the last pixel touched.
        for (int st = 0; st < 5; ++st)
            reach = std::max(reach, 8 + 5 * (5 * (TiledProcessorDenoiseWHTOCL::stackGroups(w, st) - 1) + st) + 15);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x)
                if (x >= reach || y >= reach) {
                    ASSERT_EQ(p->buffer[y * w + x], image[y * w + x]) << x << "," << y;
                }
        p->finish();
    }
}

TEST(DenoiseWHTOpenCL, AWideImageHasTwoTileColumnsAndNoSeam) {
    VUSK_REQUIRE_OPENCL();
    auto p = makeProcessor(false);
    p->setStatus(nullptr);
    std::vector<tile_t> tiles;
    p->makeTiles(tiles, 2100, 0, 64);
    // A width of 2100 exceeds the maximum tile width of 2048, so the row is split in two, with the
    // second tile starting at half the width.
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[1].x, 1050);
    p->finish();

    registerHIFilters(false);
    const int w = 2100, h = 64;
    Plane clean(std::size_t(w) * h), noisy(clean.size());
    std::mt19937 gen(9);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A smooth ramp, so what remains in the output is noise or a tiling fault, not lost
            // detail. The products are float before the division, so no integer division occurs.
            clean[y * w + x] = 0.3f + 0.4f * x / w + 0.1f * y / h;
            noisy[y * w + x] = clean[y * w + x] + noise(gen);
        }
    Plane out(clean.size());
    const float* sources[] = {noisy.data()};
    float* destinations[] = {out.data()};
    denoiseWithHIFilter(sources, noisy.data(), destinations, 1, w, h, 0.05f, nullptr, false);
    auto rmse = [&](const Plane& a, int x0, int x1) {
        double s = 0;
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < x1; ++x)
                s += double(a[y * w + x] - clean[y * w + x]) * (a[y * w + x] - clean[y * w + x]);
        return std::sqrt(s / (double(h) * (x1 - x0)));
    };
    const double before = rmse(noisy, 0, w);
    EXPECT_LE(rmse(out, 0, w), 0.6 * before);
    // The same bound is applied to the 20 columns around the tile border at 1050, where a seam
    // would hardly show in the error of the whole image.
    EXPECT_LE(rmse(out, 1040, 1060), 0.6 * before);
}

TEST(DenoiseWHTOpenCL, HostAndDeviceBothCleanARealPhotoAlike) {
    VUSK_REQUIRE_OPENCL();
    VUSK_REQUIRE_TESTDATA(path, "photos/skimage_astronaut.png");
    const test::NoisyPhotoPlanes photo(path.string(), 512, 0.02f, 21);
    using P = test::NoisyPhotoPlanes;
    // Each run rebuilds the registrations from nothing, so the order of the two runs does not
    // matter. For the host run the manager is cleared again and given the CPU processor alone.
    auto run = [&](bool device) {
        auto& manager = hcim::TiledProcessorsManager::instance();
        unregisterHIFilters();
        registerHIFilters(false);
        if (!device) {
            manager.clear();
            manager.addProcessor("HIFilterDenoise", std::make_shared<hcim::TiledProcessorDenoiseCPU>());
        }
        auto out = photo.blank();
        const float* sources[] = {photo.noisy[0].data(), photo.noisy[1].data(), photo.noisy[2].data()};
        float* destinations[] = {out[0].data(), out[1].data(), out[2].data()};
        denoiseWithHIFilter(sources, photo.guide.data(), destinations, 3, photo.width, photo.height, 0.05f, nullptr,
                            false);
        return out;
    };
    const auto host = run(false);
    const auto device = run(true);
    const double before = P::rmse(photo.noisy, photo.clean);
    EXPECT_LE(P::rmse(host, photo.clean), 0.6 * before);
    // The device keeps more: its threshold is 2.83 where the host's is 4
    // times the scaled strength (about a third of the noise goes, not 40 %).
    EXPECT_LE(P::rmse(device, photo.clean), 0.7 * before);
    EXPECT_LT(P::rmse(host, device), 0.01);
    // Leaves the shared manager empty for whatever test runs next.
    unregisterHIFilters();
}

TEST(DenoiseWHTOpenCL, TheCommandGivesNearlyTheSameImageOnTheDevice) {
    VUSK_REQUIRE_OPENCL();
    VUSK_REQUIRE_TESTDATA(photoPath, "photos/oiio_tahoe-gps.jpg");
    test::TempDir dir;
    const std::string photo = (dir / "photo.tif").string();
    ASSERT_TRUE(test::writeReducedCopy(photoPath.string(), photo, 640));
    auto run = [&](bool device) {
        const std::filesystem::path settings = dir / (device ? "device" : "host");
        // The directory must exist first, since an ofstream does not create it. The stream is a
        // temporary, so the file is closed before the command starts.
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "settings.json")
            << (device ? R"({"OpenCLprocessing": {"allowCPUDevices": true}})" : "{}");
        const std::string out = (dir / (device ? "device.tif" : "host.tif")).string();
        const test::RunResult r =
            test::runCli("--quiet --settings " + test::quoted(settings.string()) +
                         " --effect VUSKDenoiseEffect:Fine=40 " + test::quoted(photo) + " " + test::quoted(out));
        // An ASSERT cannot be used in a lambda that returns a value; a failed run is caught by the
        // check on both images below.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return test::readImageFile(out);
    };
    const auto host = run(false);
    const auto device = run(true);
    ASSERT_TRUE(host && device);
    ASSERT_EQ(host->size(), device->size());
    double sum = 0;
    for (std::size_t i = 0; i < host->area(); ++i) {
        const PixelRGB<float> a = host->data()[i], b = device->data()[i];
        sum += double(a.r - b.r) * (a.r - b.r) + double(a.g - b.g) * (a.g - b.g) + double(a.b - b.b) * (a.b - b.b);
    }
    const double apart = std::sqrt(sum / (3.0 * double(host->area())));
    // Identical images would mean that both runs used the same processor, so a small but nonzero
    // difference is required.
    EXPECT_GT(apart, 0.0) << "the key should have put the run on the device";
    EXPECT_LT(apart, 0.01);
}

}  // namespace
}  // namespace vusk
