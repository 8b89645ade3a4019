// The colour conversions at the two ends of the read/write road on a
// 24-megapixel image: decoded 16-bit sRGB samples into float TolvaRGB (the
// reader's conversion), and float TolvaRGB into 8-bit and float sRGB (the
// writer's), beside a parallel copy of the same float buffer as the memory
// speed line. The argument is the thread count (tbb::global_control); the
// last benchmark sets the portable and the AVX2 kernel side by side.
// Bytes are counted as read plus written.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "color/TransferKernels.h"
#include "core/ImageData.h"

namespace {

using vusk::PixelRGB;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
const vusk::_Size<int> kSize(kWidth, kHeight);

// Values across the whole curve, a little outside [0, 1] included.
const std::vector<PixelRGB<float>>& floatInput() {
    static const std::vector<PixelRGB<float>> pixels = [] {
        std::vector<PixelRGB<float>> p(kPixels);
        for (std::size_t i = 0; i < kPixels; ++i) {
            const float v = static_cast<float>(i % 1201) / 1000.0f - 0.05f;
            p[i] = {v, 0.9f * v, 1.1f * v};
        }
        return p;
    }();
    return pixels;
}

const std::vector<std::uint16_t>& decodedInput() {
    static const std::vector<std::uint16_t> samples = [] {
        std::vector<std::uint16_t> s(kPixels * 3);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 16);
        return s;
    }();
    return samples;
}

void report(benchmark::State& state, std::size_t bytesPerPixel) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPixels));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPixels * bytesPerPixel));
}

tbb::global_control threads(const benchmark::State& state) {
    return tbb::global_control(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
}

void BM_TolvaToSrgb8(benchmark::State& state) {
    const auto& in = floatInput();
    std::vector<PixelRGB<unsigned char>> out(kPixels);
    const auto limit = threads(state);
    for (auto _ : state) {
        vusk::colorTransformIpp(in.data(), out.data(), vusk::TOLVA_RGB, vusk::SRGB, vusk::IMAGE_DATA_TYPE_RGB, kSize);
        benchmark::ClobberMemory();
    }
    report(state, sizeof(PixelRGB<float>) + sizeof(PixelRGB<unsigned char>));
}

// Float to float by profile type: TolvaRGB -> sRGB takes the direct path,
// sRGB -> TolvaRGB goes through Little CMS.
void floatToFloat(benchmark::State& state, vusk::ImageDataColorProfileType from, vusk::ImageDataColorProfileType to) {
    const auto& in = floatInput();
    std::vector<PixelRGB<float>> out(kPixels);
    const auto limit = threads(state);
    for (auto _ : state) {
        vusk::colorTransformIpp(in.data(), out.data(), from, to, vusk::IMAGE_DATA_TYPE_RGB, kSize);
        benchmark::ClobberMemory();
    }
    report(state, 2 * sizeof(PixelRGB<float>));
}
void BM_TolvaToSrgbFloat(benchmark::State& state) { floatToFloat(state, vusk::TOLVA_RGB, vusk::SRGB); }
void BM_FloatSrgbToTolva(benchmark::State& state) { floatToFloat(state, vusk::SRGB, vusk::TOLVA_RGB); }

// The reader's conversion: decoded samples in the file's profile (here the
// carried sRGB one, or Adobe RGB) into the working space.
void decodedToTolva(benchmark::State& state, vusk::ImageDataColorProfileType from) {
    const auto& in = decodedInput();
    std::vector<PixelRGB<float>> out(kPixels);
    const void* inProfile = nullptr;
    const void* outProfile = nullptr;
    const std::size_t inSize = vusk::getEmbeddedColorProfile(inProfile, from);
    const std::size_t outSize = vusk::getEmbeddedColorProfile(outProfile, vusk::TOLVA_RGB);
    const auto limit = threads(state);
    for (auto _ : state) {
        vusk::colorTransformImageMagickToVusk(in.data(), out.data(), inProfile, inSize, outProfile, outSize,
                                              vusk::IMAGE_DATA_TYPE_RGB, kSize);
        benchmark::ClobberMemory();
    }
    report(state, 3 * sizeof(std::uint16_t) + sizeof(PixelRGB<float>));
}
void BM_DecodedSrgbToTolva(benchmark::State& state) { decodedToTolva(state, vusk::SRGB); }
void BM_DecodedAdobeToTolva(benchmark::State& state) { decodedToTolva(state, vusk::ADOBE_RGB_1998); }

// The two forms of the 8-bit kernel on one thread: 0 portable, 1 AVX2.
void BM_TolvaToSrgb8Kernel(benchmark::State& state) {
    if (state.range(0) == 1 && !vusk::kernels::hasAvx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const auto& in = floatInput();
    std::vector<PixelRGB<unsigned char>> out(kPixels);
    for (auto _ : state) {
        if (state.range(0) == 1)
            vusk::kernels::tolvaToSrgbAvx2(in.data(), out.data(), kPixels);
        else
            vusk::kernels::tolvaToSrgbPortable(in.data(), out.data(), kPixels);
        benchmark::ClobberMemory();
    }
    report(state, sizeof(PixelRGB<float>) + sizeof(PixelRGB<unsigned char>));
}

// The memory speed line: the float buffer copied in row bands.
void BM_ParallelCopy(benchmark::State& state) {
    const auto& in = floatInput();
    std::vector<PixelRGB<float>> out(kPixels);
    const auto limit = threads(state);
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<int>(0, kHeight, 16), [&](const tbb::blocked_range<int>& r) {
            const std::size_t first = static_cast<std::size_t>(r.begin()) * kWidth;
            const std::size_t count = static_cast<std::size_t>(r.end() - r.begin()) * kWidth;
            std::memcpy(out.data() + first, in.data() + first, count * sizeof(PixelRGB<float>));
        });
        benchmark::ClobberMemory();
    }
    report(state, 2 * sizeof(PixelRGB<float>));
}

void threadCounts(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int t : {1, 2, 4, 8, 15}) b->Arg(t);
}

BENCHMARK(BM_TolvaToSrgb8)->Apply(threadCounts);
BENCHMARK(BM_TolvaToSrgbFloat)->Apply(threadCounts);
BENCHMARK(BM_DecodedSrgbToTolva)->Apply(threadCounts);
BENCHMARK(BM_DecodedAdobeToTolva)->Apply(threadCounts);
BENCHMARK(BM_FloatSrgbToTolva)->Apply(threadCounts);
BENCHMARK(BM_ParallelCopy)->Apply(threadCounts);
BENCHMARK(BM_TolvaToSrgb8Kernel)->ArgName("avx2")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
