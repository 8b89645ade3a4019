// The analysis routines on 24 megapixels: the tiled patch-group denoiser of
// four-channel images (strength 0.05, with the process's peak resident
// memory) and the banded gradient blur (radius 37, a horizontal focus band),
// with OpenCV's box filter of the same radius, three times, beside it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

#include "BenchImages.h"
#include "BenchThreads.h"
#include "analysis/BandedGradientBlur.h"
#include "analysis/WhtDenoiseImage.h"

using namespace vusk;

namespace {

// Prepares its pictures outside the timed loops, then runs the denoiser on a noisy four-channel
// copy and the two blurs on the smooth picture itself. The banded blur learns which columns of a
// row to treat from a callback that fills one span entry per row. The radius is shared by the
// banded blur and the OpenCV box filter, so that both work at the same strength.
constexpr int kRadius = 37;

std::vector<PixelARGB<float>> noisyArgb() {
    const auto picture = bench::makeSmoothLinearPicture();
    std::vector<PixelARGB<float>> image(picture->area());
    // The fixed seed makes the noise the same in each run. The sums are not clamped, so samples
    // may fall slightly outside the picture's own range.
    std::mt19937 gen(89);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t i = 0; i < image.size(); ++i) {
        const PixelRGB<float> p = picture->data()[i];
        image[i] = {0.0f, p.r + noise(gen), p.g + noise(gen), p.b + noise(gen)};
    }
    return image;
}

void setPixels(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench::kWidth) * bench::kHeight);
}

void BM_WhtDenoiseImage(benchmark::State& state) {
    const auto noisy = noisyArgb();
    std::vector<PixelARGB<float>> out(noisy.size());
    for (auto _ : state) {
        whtDenoiseImage(noisy.data(), noisy.data(), out.data(), bench::kWidth, bench::kHeight, 0.05f);
        benchmark::DoNotOptimize(out.data());
    }
    setPixels(state);
    // On Linux ru_maxrss is in kilobytes, hence the division by 1024. It is the peak of the whole
    // process so far, so it includes the input picture and whatever ran earlier.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Fills the spans by the distance of a row from centerY. With 4000 rows, centre 2000 and distances
// 600 and 1600, rows 1401 to 2599 get the inner form, rows 401 to 1400 and 2600 to 3599 the outer
// one. The remaining rows are left as the caller set them.
void focusBand(BandedBlurSpans& spans, BandedBlurParams* p) {
    for (int y = 0; y < p->height; ++y) {
        const int d = std::abs(y - p->centerY);
        if (d < p->innerDistance)
            spans[y] = {0, 0, p->width, p->width};
        else if (d < p->outerDistance)
            spans[y] = {0, p->width, p->width, p->width};
    }
}

void BM_BandedGradientBlur(benchmark::State& state) {
    const auto picture = bench::makeSmoothLinearPicture();
    std::vector<PixelRGB<float>> out(picture->area());
    BandedBlurParams p;
    p.width = bench::kWidth;
    p.height = bench::kHeight;
    p.maxRadius = kRadius;
    // Room for the radius on both sides plus one: 2 * 37 + 1 adds 75 to each dimension.
    p.paddedWidth = p.width + 2 * kRadius + 1;
    p.paddedHeight = p.height + 2 * kRadius + 1;
    p.innerDistance = 600;
    p.outerDistance = 1600;
    p.centerX = p.width / 2;
    p.centerY = p.height / 2;
    for (auto _ : state) {
        // Restores the output to the source picture, so no run starts from the previous result.
        // The copy is inside the timed loop and counts towards the figure.
        std::copy_n(picture->data(), picture->area(), out.data());
        bandedGradientBlur(picture->data(), out.data(), &p, focusBand);
        benchmark::DoNotOptimize(out.data());
    }
    setPixels(state);
}

void BM_CvBoxFilterThreeTimes(benchmark::State& state) {
    cv::setNumThreads(bench::benchThreads());
    const auto picture = bench::makeSmoothLinearPicture();
    const cv::Mat src(bench::kHeight, bench::kWidth, CV_32FC3, picture->data());
    cv::Mat a, b;
    // A radius of 37 gives a window of 75 x 75, which is odd and so has a centre pixel.
    const cv::Size k(2 * kRadius + 1, 2 * kRadius + 1);
    for (auto _ : state) {
        // The passes go from src to a, a to b and b back to a. The next iteration starts from src
        // again, so the blur does not build up, and both matrices keep their memory after the
        // first round.
        cv::boxFilter(src, a, -1, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::boxFilter(a, b, -1, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::boxFilter(b, a, -1, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        benchmark::DoNotOptimize(a.data);
    }
    setPixels(state);
}

}  // namespace

// A fixed count keeps the library from repeating this slow run to reach its minimum time.
BENCHMARK(BM_WhtDenoiseImage)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BandedGradientBlur)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CvBoxFilterThreeTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
