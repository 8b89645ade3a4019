#include "color/FilterHelpers.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "color/StatusText.h"
#include "core/ImageProcessingStatus.h"
#include "core/Imgproc.h"
#include "core/MemoryManager.h"

namespace vusk {

namespace {

constexpr double kRadiusToSigma = 0.26013004751144442;
constexpr float kRadiusToBox = 0.39f;
// Beyond this a radius is a caller's mistake, not a blur (the kernel would not fit in memory).
constexpr float kMaxRadius = 1.0e6f;

bool validImage(const void* src, const void* dst, int width, int height) {
    return src && dst && width > 0 && height > 0;
}

bool validRadius(float radius) {
    if (radius >= -kMaxRadius && radius <= kMaxRadius) return true;  // also false for NaN
    printStatusText("Bad blur radius");
    return false;
}

cv::Mat wrap(const void* p, int width, int height, int type) {
    return cv::Mat(height, width, type, const_cast<void*>(p));
}

// Runs an OpenCV filter; its error text is the status text of the call.
template <typename F>
bool runFilter(F&& filter) {
    try {
        filter();
        return true;
    } catch (const cv::Exception& e) {
        printStatusText(e.err);
        return false;
    }
}

// Checks the arguments of the radius-based filters, then runs filter on the
// two buffers wrapped as images of type.
template <typename F>
void filterByRadius(void* dst, const void* src, int width, int height, float radius, int type, F&& filter) {
    if (!validRadius(radius)) return;
    if (!validImage(src, dst, width, height)) {
        printStatusText("Empty image");
        return;
    }
    const cv::Mat in = wrap(src, width, height, type);
    cv::Mat out = wrap(dst, width, height, type);
    filter(in, out);
}

// One Gaussian blur in bands of rows on all cores. A band of a larger matrix
// takes the rows beyond it from the image around it and the border only at
// the image's edges, so every output pixel is computed as by one call over
// the whole image. Each band filters the kernel's reach of rows beyond it
// once more along x: one band per thread keeps that share small.
void bandedGaussianBlur(const cv::Mat& in, cv::Mat& out, int kernelSize, double sigma) {
    // Bands read rows their neighbours write when both are one buffer.
    const cv::Mat source = in.data == out.data ? in.clone() : in;
    constexpr int kMinBandRows = 16;
    const int threads = std::max(1, tbb::this_task_arena::max_concurrency());
    const int bandRows = std::max(kMinBandRows, (source.rows + threads - 1) / threads);
    const int bands = (source.rows + bandRows - 1) / bandRows;
    // An OpenCV error in a band reaches the caller as it was thrown.
    tbb::parallel_for(
        tbb::blocked_range<int>(0, bands, 1),
        [&](const tbb::blocked_range<int>& r) {
            for (int b = r.begin(); b < r.end(); ++b) {
                const int y0 = b * bandRows, y1 = std::min(source.rows, y0 + bandRows);
                cv::Mat band = out.rowRange(y0, y1);
                imgproc::gaussianBlur(source.rowRange(y0, y1), band, cv::Size(kernelSize, kernelSize), sigma, sigma,
                                      cv::BORDER_REPLICATE);
            }
        },
        tbb::simple_partitioner());
}

// The blur bandedGaussianBlur gives, as its two one-dimensional passes: along
// x in bands of rows, which need no row beyond their own, into a pool
// buffer, then along y from it into out, each band taking the rows beyond
// it from that buffer. Each pass computes its samples by the same sums as the
// row and column steps of one call over the whole image, so the result is
// that call's bit for bit; and since no band filters its neighbours' rows
// along x again, the bands may be short. status is asked before every band;
// a stop throws ImageProcessingStatus::cancelException, out part-written.
void stoppableGaussianBlur(const cv::Mat& in, cv::Mat& out, int kernelSize, double sigma,
                           const ImageProcessingStatus* status) {
    const PoolBlock block(in.total() * in.elemSize());
    cv::Mat across(in.rows, in.cols, in.type(), block.as<void>());
    const auto inBands = [&](const cv::Mat& from, cv::Mat& to, cv::Size kernel) {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, from.rows, kStopBandRows),
            [&](const tbb::blocked_range<int>& r) {
                throwIfCanceled(status);
                cv::Mat band = to.rowRange(r.begin(), r.end());
                imgproc::gaussianBlur(from.rowRange(r.begin(), r.end()), band, kernel, sigma, sigma,
                                      cv::BORDER_REPLICATE);
            },
            tbb::simple_partitioner());
    };
    inBands(in, across, cv::Size(kernelSize, 1));
    inBands(across, out, cv::Size(1, kernelSize));
}

template <typename Blur>
void gaussianByRadius(void* dst, const void* src, int width, int height, float radius, int type, Blur blur) {
    filterByRadius(dst, src, width, height, radius, type, [&](const cv::Mat& in, cv::Mat& out) {
        const GaussianKernelParams params = gaussianKernelForRadius(radius);
        if (!(params.sigma > 0.0f)) {
            // The limit of a vanishing sigma is the image itself.
            if (out.data != in.data) in.copyTo(out);
            return;
        }
        runFilter([&] { blur(in, out, params.kernelSize, params.sigma); });
    });
}

void boxApprox(void* dst, const void* src, int width, int height, float radius, int type) {
    filterByRadius(dst, src, width, height, radius, type, [&](const cv::Mat& in, cv::Mat& out) {
        const cv::Size box(gaussianApproxBoxSize(radius), gaussianApproxBoxSize(radius));
        runFilter([&] {
            imgproc::blur(in, out, box, cv::Point(-1, -1), cv::BORDER_REPLICATE);
            imgproc::blur(out, out, box, cv::Point(-1, -1), cv::BORDER_REPLICATE);
            imgproc::blur(out, out, box, cv::Point(-1, -1), cv::BORDER_REPLICATE);
        });
    });
}

}  // namespace

std::shared_ptr<MaskImage> getLuminocityMask(std::shared_ptr<const _ImageData<PixelRGB<float>>> image) {
    if (!image) return nullptr;
    auto mask = std::make_shared<MaskImage>(image->size(), 1.0f);
    const PixelRGB<float>* in = image->data();
    float* out = mask->data();
    tbb::parallel_for(tbb::blocked_range<unsigned long long>(0, image->area(), 1),
                      [&](const tbb::blocked_range<unsigned long long>& r) {
                          for (auto i = r.begin(); i < r.end(); ++i)
                              out[i] = 0.299f * in[i].r + 0.587f * in[i].g + 0.114f * in[i].b;
                      });
    return mask;
}

bool imageFilterIpp(const void* src, void* dst, _Size<int> size, int channels, const float* kernel,
                    _Size<int> kernelSize) {
    if (channels != 3) {
        printNotImplemented(__PRETTY_FUNCTION__);
        return false;
    }
    if (!validImage(src, dst, size.width, size.height) || !kernel || kernelSize.width < 1 || kernelSize.height < 1) {
        printStatusText("Empty image or kernel");
        return false;
    }
    const cv::Mat k(kernelSize.height, kernelSize.width, CV_32F, const_cast<float*>(kernel));
    const cv::Mat in = wrap(src, size.width, size.height, CV_32FC3);
    cv::Mat out = wrap(dst, size.width, size.height, CV_32FC3);
    return runFilter([&] { imgproc::filter2D(in, out, -1, k, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE); });
}

bool boxFilterBorderIpp(const void* src, void* dst, _Size<int> size, int channels, _Size<int> mask) {
    if (channels != 3) {
        printNotImplemented(__PRETTY_FUNCTION__);
        return false;
    }
    if (!validImage(src, dst, size.width, size.height) || mask.width < 1 || mask.height < 1) {
        printStatusText("Empty image or box");
        return false;
    }
    if (src == dst) {
        // The bands below read rows beside their own, which a shared buffer would already have changed.
        printStatusText("In-place box filter");
        return false;
    }
    const cv::Mat in = wrap(src, size.width, size.height, CV_32FC3);
    cv::Mat out = wrap(dst, size.width, size.height, CV_32FC3);
    const cv::Size box(mask.width, mask.height);
    const cv::Point anchor((mask.width - 1) / 2, (mask.height - 1) / 2);
    // Bands of rows in parallel: a band of a larger matrix takes its border
    // rows from the image around it, so the bands join without seams.
    constexpr int kBandRows = 64;
    const int bands = (size.height + kBandRows - 1) / kBandRows;
    std::atomic<bool> ok = true;
    tbb::parallel_for(tbb::blocked_range<int>(0, bands), [&](const tbb::blocked_range<int>& r) {
        const int y0 = r.begin() * kBandRows, y1 = std::min(size.height, r.end() * kBandRows);
        cv::Mat band = out.rowRange(y0, y1);
        if (!runFilter([&] { imgproc::blur(in.rowRange(y0, y1), band, box, anchor, cv::BORDER_REPLICATE); }))
            ok = false;
    });
    return ok;
}

bool gaussianBlurIpp(const void* src, void* dst, _Size<int> size, int channels, int kernelSize, float sigma) {
    if (channels != 3) {
        printNotImplemented(__PRETTY_FUNCTION__);
        return false;
    }
    if (kernelSize == 0) return false;
    if (!validImage(src, dst, size.width, size.height)) {
        printStatusText("Empty image");
        return false;
    }
    const int k = kernelSize >= 3 ? kernelSize : 3;
    if (k % 2 == 0 || !(sigma > 0.0f) || !std::isfinite(sigma)) {
        printStatusText("Kernel size must be odd and sigma positive");
        return false;
    }
    const cv::Mat in = wrap(src, size.width, size.height, CV_32FC3);
    cv::Mat out = wrap(dst, size.width, size.height, CV_32FC3);
    return runFilter([&] { bandedGaussianBlur(in, out, k, sigma); });
}

GaussianKernelParams gaussianKernelForRadius(float radius) {
    const float c = std::ceil(radius);
    const int r = c > 1.0f ? static_cast<int>(std::min(c, kMaxRadius)) : 1;  // NaN gives 1
    return {2 * r + 1, static_cast<float>(static_cast<double>(radius) * kRadiusToSigma)};
}

void gaussianBlurRgbIpp(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float radius) {
    gaussianByRadius(dst, src, width, height, radius, CV_32FC3, bandedGaussianBlur);
}

void gaussianBlurRgbIpp(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float radius,
                        const ImageProcessingStatus* status) {
    gaussianByRadius(dst, src, width, height, radius, CV_32FC3,
                     [status](const cv::Mat& in, cv::Mat& out, int kernelSize, double sigma) {
                         stoppableGaussianBlur(in, out, kernelSize, sigma, status);
                     });
}

void gaussianBlurRgbBands(const PixelRGB<float>* src, int width, int height, float radius,
                          const ImageProcessingStatus* status, const BlurBandVisit& visit) {
    if (!validRadius(radius)) return;
    if (!validImage(src, src, width, height)) {
        printStatusText("Empty image");
        return;
    }
    const auto W = static_cast<std::size_t>(width);
    const GaussianKernelParams params = gaussianKernelForRadius(radius);
    // Tasks of a few rows, several for every thread in each stretch.
    constexpr int kBandRows = 8;
    constexpr int kBandsPerThread = 4;
    if (!(params.sigma > 0.0f)) {
        // The limit of a vanishing sigma is the image itself, handed out from
        // a copy since visit may write the rows it is handed.
        tbb::parallel_for(
            tbb::blocked_range<int>(0, height, kBandRows),
            [&](const tbb::blocked_range<int>& r) {
                throwIfCanceled(status);
                const std::vector<PixelRGB<float>> rows(src + r.begin() * W, src + r.end() * W);
                visit(r.begin(), r.end() - r.begin(), rows.data());
            },
            tbb::simple_partitioner());
        return;
    }
    const int k = params.kernelSize, reach = (k - 1) / 2;
    const double sigma = params.sigma;
    const int threads = std::max(1, tbb::this_task_arena::max_concurrency());
    // Each stretch hands out `stretch` rows; the pass along x is held for them
    // and the kernel's reach of rows on each side.
    const int stretch = std::min(height, std::max(kBandRows * kBandsPerThread * threads, 2 * reach));
    const int heldRows = std::min(height, stretch + 2 * reach);
    const PoolBlock acrossBlock(static_cast<std::uint64_t>(heldRows) * W * sizeof(PixelRGB<float>));
    const PoolBlock blurredBlock(static_cast<std::uint64_t>(stretch) * W * sizeof(PixelRGB<float>));
    auto* across = acrossBlock.as<PixelRGB<float>>();
    auto* blurred = blurredBlock.as<PixelRGB<float>>();
    // Strips start at multiples of kStripAlign pixels and are at least
    // kLeastStrip wide (the last one takes the rest), so each column meets the
    // filter's vector loops as across the whole width.
    constexpr int kStripAlign = 64, kLeastStrip = 256;
    const int share = (width + 2 * threads - 1) / (2 * threads);
    const int stripWidth = std::max(kLeastStrip, (share + kStripAlign - 1) / kStripAlign * kStripAlign);
    const int strips = std::max(1, width / stripWidth);
    const cv::Mat in = wrap(src, width, height, CV_32FC3);
    runFilter([&] {
        // Rows [a, b) of the pass along x are in across, row a first.
        int a = 0, b = 0;
        for (int y = 0; y < height; y += stretch) {
            const int count = std::min(stretch, height - y);
            const int first = std::max(0, y - reach), last = std::min(height, y + count + reach);
            if (first > a) {
                std::memmove(across, across + static_cast<std::size_t>(first - a) * W,
                             static_cast<std::size_t>(b - first) * W * sizeof(PixelRGB<float>));
                a = first;
            }
            // The held rows as a matrix of their own: a band of it takes the
            // rows beyond it from there and the border only at the picture's
            // ends, as a band of the whole picture's pass would.
            const cv::Mat held(last - a, width, CV_32FC3, across);
            tbb::parallel_for(
                tbb::blocked_range<int>(b, last, kBandRows),
                [&](const tbb::blocked_range<int>& r) {
                    throwIfCanceled(status);
                    cv::Mat band = held.rowRange(r.begin() - a, r.end() - a);
                    imgproc::gaussianBlur(in.rowRange(r.begin(), r.end()), band, cv::Size(k, 1), sigma, sigma,
                                          cv::BORDER_REPLICATE);
                },
                tbb::simple_partitioner());
            b = last;
            // Along y in strips of columns, each over all the stretch's rows:
            // the filter's ring of the kernel's rows then spans the width
            // once, not once a task.
            const cv::Mat rowsOut(count, width, CV_32FC3, blurred);
            const cv::Mat rowsIn = held.rowRange(y - a, y + count - a);
            tbb::parallel_for(
                0, strips,
                [&](int i) {
                    throwIfCanceled(status);
                    const int x0 = i * stripWidth, x1 = i + 1 == strips ? width : x0 + stripWidth;
                    cv::Mat strip = rowsOut.colRange(x0, x1);
                    imgproc::gaussianBlur(rowsIn.colRange(x0, x1), strip, cv::Size(1, k), sigma, sigma,
                                          cv::BORDER_REPLICATE);
                },
                tbb::simple_partitioner());
            tbb::parallel_for(
                tbb::blocked_range<int>(y, y + count, kBandRows),
                [&](const tbb::blocked_range<int>& r) {
                    visit(r.begin(), r.end() - r.begin(), blurred + static_cast<std::size_t>(r.begin() - y) * W);
                },
                tbb::simple_partitioner());
        }
    });
}

void gaussianBlurFloatIpp(float* dst, const float* src, int width, int height, float radius) {
    gaussianByRadius(dst, src, width, height, radius, CV_32FC1, bandedGaussianBlur);
}

void gaussianBlurFloatRowsIpp(float* dst, const float* src, int width, int height, int first, int count, float radius) {
    if (!validRadius(radius)) return;
    if (!validImage(src, dst, width, height) || first < 0 || count < 1 || first > height - count) {
        printStatusText("Empty image or rows outside it");
        return;
    }
    const cv::Mat in = wrap(src, width, height, CV_32FC1).rowRange(first, first + count);
    cv::Mat out = wrap(dst, width, count, CV_32FC1);
    const GaussianKernelParams params = gaussianKernelForRadius(radius);
    if (!(params.sigma > 0.0f)) {
        in.copyTo(out);
        return;
    }
    runFilter([&] {
        imgproc::gaussianBlur(in, out, cv::Size(params.kernelSize, params.kernelSize), params.sigma, params.sigma,
                              cv::BORDER_REPLICATE);
    });
}

int gaussianApproxBoxSize(float radius) {
    const float b = std::ceil(radius * kRadiusToBox);
    if (!(b >= -kMaxRadius && b <= kMaxRadius)) return -1;  // no box: the filter refuses it
    return 2 * static_cast<int>(b) + 1;
}

void gaussianApproxBlurIpp(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float radius) {
    boxApprox(dst, src, width, height, radius, CV_32FC3);
}

void gaussianApproxBlurIpp(float* dst, const float* src, int width, int height, float radius) {
    boxApprox(dst, src, width, height, radius, CV_32FC1);
}

}  // namespace vusk
