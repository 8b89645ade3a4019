#include "color/Resize.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <numeric>
#include <vector>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "color/Resampler.h"
#include "color/StatusText.h"
#include "core/Guard.h"
#include "core/Imgproc.h"

namespace vusk {

namespace {

struct PixelLayout {
    int samples;  // per pixel
    SampleType type;
    std::size_t bytes;  // per pixel
    int cvType;
};

bool layoutOf(int format, PixelLayout& layout) {
    switch (format) {
        case 1: layout = {1, SampleType::Float32, 4, CV_32FC1}; return true;
        case 3: layout = {3, SampleType::Float32, 12, CV_32FC3}; return true;
        case 4: layout = {4, SampleType::Float32, 16, CV_32FC4}; return true;
        case 0: layout = {3, SampleType::UInt8, 3, CV_8UC3}; return true;
        default: return false;
    }
}

bool roiInside(const _Rect<int>& roi, _Size<int> srcSize) {
    return roi.x >= 0 && roi.y >= 0 && roi.width > 0 && roi.height > 0 &&
           static_cast<std::int64_t>(roi.x) + roi.width <= srcSize.width &&
           static_cast<std::int64_t>(roi.y) + roi.height <= srcSize.height;
}

PixelBufferView viewOf(const void* src, _Size<int> srcSize, const _Rect<int>& roi, const PixelLayout& layout) {
    const std::size_t rowBytes = static_cast<std::size_t>(srcSize.width) * layout.bytes;
    const auto* p = static_cast<const unsigned char*>(src) + static_cast<std::size_t>(roi.y) * rowBytes +
                    static_cast<std::size_t>(roi.x) * layout.bytes;
    return {p, rowBytes, roi.size()};
}

// OpenCV's area average of view into dst, in bands of output rows on all
// cores. OpenCV splits the work by the size of the output, so a picture
// reduced to a thumbnail would run on one core. A band of q output
// rows reads p source rows exactly when the heights are in the ratio p : q
// (reduced), so every band is the same average with the same weights, and
// the bands together give what one call gives (to the bit for a whole ratio).
bool resizeAreaInBands(const PixelBufferView& view, _Size<int> dstSize, int cvType, void* dst) {
    const int srcH = view.size.height, dstH = dstSize.height;
    const int common = std::gcd(srcH, dstH);
    const int q = dstH / common;
    // Eight-bit samples are rounded after the weighting: only whole ratios,
    // whose weights are exact, are split.
    const int bands = CV_MAT_DEPTH(cvType) == CV_8U && q != 1 ? 1 : dstH / q;
    const int bandSrcRows = srcH / bands, bandDstRows = dstH / bands;
    const std::size_t dstRowBytes = static_cast<std::size_t>(dstSize.width) * CV_ELEM_SIZE(cvType);
    std::atomic<bool> ok{true};
    tbb::parallel_for(tbb::blocked_range<int>(0, bands), [&](const tbb::blocked_range<int>& r) {
        // Whole runs of bands at once: fewer, larger calls.
        const int first = r.begin(), count = r.end() - r.begin();
        const cv::Mat in(bandSrcRows * count, view.size.width, cvType,
                         const_cast<unsigned char*>(static_cast<const unsigned char*>(view.data) +
                                                    static_cast<std::size_t>(first) * bandSrcRows * view.rowBytes),
                         view.rowBytes);
        cv::Mat out(bandDstRows * count, dstSize.width, cvType,
                    static_cast<unsigned char*>(dst) + static_cast<std::size_t>(first) * bandDstRows * dstRowBytes);
        try {
            imgproc::resize(in, out, out.size(), 0, 0, cv::INTER_AREA);
        } catch (const cv::Exception&) {
            ok = false;
        }
    });
    return ok;
}

// The area average for a whole ratio on both axes, float samples: each
// output sample the mean of a kx by ky box, as OpenCV defines it, but summed
// down the box's rows first over whole source rows (contiguous, vectorised
// loads) and then across, on all cores by output row. OpenCV adds a box's
// samples one by one through a table of offsets, which costs a 24-megapixel
// thumbnail several times as much; the two sums differ only in rounding.
void boxReduceFloat(const PixelBufferView& view, _Size<int> dstSize, int samples, float* dst) {
    const int kx = view.size.width / dstSize.width, ky = view.size.height / dstSize.height;
    const std::size_t rowSamples = static_cast<std::size_t>(dstSize.width) * kx * samples;
    const float scale = 1.0f / static_cast<float>(kx * ky);
    tbb::enumerable_thread_specific<std::vector<float>> sums;
    tbb::parallel_for(tbb::blocked_range<int>(0, dstSize.height), [&](const tbb::blocked_range<int>& r) {
        std::vector<float>& acc = sums.local();
        acc.resize(rowSamples);
        float* __restrict a = acc.data();
        for (int y = r.begin(); y < r.end(); ++y) {
            const auto* first =
                static_cast<const unsigned char*>(view.data) + static_cast<std::size_t>(y) * ky * view.rowBytes;
            std::memcpy(a, first, rowSamples * sizeof(float));
            for (int dy = 1; dy < ky; ++dy) {
                const float* __restrict row =
                    reinterpret_cast<const float*>(first + static_cast<std::size_t>(dy) * view.rowBytes);
                for (std::size_t i = 0; i < rowSamples; ++i) a[i] += row[i];
            }
            float* out = dst + static_cast<std::size_t>(y) * dstSize.width * samples;
            for (int x = 0; x < dstSize.width; ++x) {
                const float* box = a + static_cast<std::size_t>(x) * kx * samples;
                for (int c = 0; c < samples; ++c) {
                    float sum = 0.0f;
                    for (int dx = 0; dx < kx; ++dx) sum += box[dx * samples + c];
                    out[x * samples + c] = sum * scale;
                }
            }
        }
    });
}

// The resize proper with a resolved method; `roi` has been checked. False
// (after saying why) when the method cannot run for these arguments.
bool resampleRoi(const void* src, _Size<int> srcSize, void* dst, _Size<int> dstSize, const PixelLayout& layout,
                 ResizeChoice choice, const _Rect<int>& roi, bool roiGiven) {
    if (dstSize == srcSize && !roiGiven) {
        std::memcpy(dst, src, static_cast<std::size_t>(srcSize.area()) * layout.bytes);
        return true;
    }
    if (choice.method < INTERPOLATION_NEAREST || choice.method > INTERPOLATION_SUPER ||
        // area averaging cannot enlarge
        (choice.method == INTERPOLATION_SUPER && (dstSize.width > roi.width || dstSize.height > roi.height))) {
        VUSK_GUARD("Incorrect settings");
        return false;
    }
    const PixelBufferView view = viewOf(src, srcSize, roi, layout);
    const PixelBufferTarget target{dst, dstSize};
    switch (choice.method) {
        case INTERPOLATION_NEAREST: resampleNearest(view, target, layout.bytes); break;
        case INTERPOLATION_SUPER:
            if (layout.type == SampleType::Float32 && view.size.width % dstSize.width == 0 &&
                view.size.height % dstSize.height == 0) {
                boxReduceFloat(view, dstSize, layout.samples, static_cast<float*>(dst));
                break;
            }
            if (!resizeAreaInBands(view, dstSize, layout.cvType, dst)) {
                VUSK_GUARD("Can't apply filter");
                return false;
            }
            break;
        default: {
            const ResampleKernel kernel = choice.method == INTERPOLATION_LINEAR  ? ResampleKernel::Linear
                                          : choice.method == INTERPOLATION_CUBIC ? ResampleKernel::CatmullRom
                                                                                 : ResampleKernel::Lanczos2;
            resampleSeparable(view, target, layout.samples, layout.type, kernel, choice.antialiasing);
            break;
        }
    }
    return true;
}

// Used when the chosen method cannot run: the pixel at the truncated scaled
// position, from the requested region only.
void resizeNearestFallback(const void* src, _Size<int> srcSize, void* dst, _Size<int> dstSize,
                           const PixelLayout& layout, const _Rect<int>& roi) {
    const PixelBufferView view = viewOf(src, srcSize, roi, layout);
    const float sx = static_cast<float>(roi.width) / static_cast<float>(dstSize.width);
    const float sy = static_cast<float>(roi.height) / static_cast<float>(dstSize.height);
    const auto* in = static_cast<const unsigned char*>(view.data);
    auto* out = static_cast<unsigned char*>(dst);
    tbb::parallel_for(tbb::blocked_range<int>(0, dstSize.height), [&](const tbb::blocked_range<int>& r) {
        for (int y = r.begin(); y < r.end(); ++y) {
            const int srcY = std::min(roi.height - 1, static_cast<int>(static_cast<float>(y) * sy));
            const unsigned char* row = in + static_cast<std::size_t>(srcY) * view.rowBytes;
            unsigned char* o = out + static_cast<std::size_t>(y) * dstSize.width * layout.bytes;
            for (int x = 0; x < dstSize.width; ++x) {
                const int srcX = std::min(roi.width - 1, static_cast<int>(static_cast<float>(x) * sx));
                std::memcpy(o + static_cast<std::size_t>(x) * layout.bytes,
                            row + static_cast<std::size_t>(srcX) * layout.bytes, layout.bytes);
            }
        }
    });
}

}  // namespace

ResizeChoice chooseResizeMethod(_Size<int> srcSize, _Size<int> dstSize, int format, bool flag,
                                InterpolationType interpolation, const _Rect<int>& roi) {
    ResizeChoice choice;
    if (interpolation == INTERPOLATION_AUTO) {
        const int sw = srcSize.width, sh = srcSize.height, dw = dstSize.width, dh = dstSize.height;
        if (sw < dw)
            choice.method = flag ? INTERPOLATION_LANCZOS : INTERPOLATION_NEAREST;
        else if (sh >= dh && format != 1 && flag)
            choice.method = roi.isEmptyRect() || (roi.width >= dw && roi.height >= dh) ? INTERPOLATION_SUPER
                                                                                       : INTERPOLATION_LANCZOS;
        else if (sh >= dh)
            choice.method = INTERPOLATION_NEAREST;
        else
            choice.method = flag ? INTERPOLATION_LANCZOS : INTERPOLATION_NEAREST;
        return choice;
    }
    if (interpolation < INTERPOLATION_NEAREST || interpolation > INTERPOLATION_SUPER) return choice;
    choice.method = interpolation;
    choice.antialiasing = flag && interpolation != INTERPOLATION_NEAREST && interpolation != INTERPOLATION_SUPER;
    return choice;
}

bool resizeIpp(const void* src, _Size<int> srcSize, void* dst, _Size<int> dstSize, int format, bool flag,
               InterpolationType interpolation, const _Rect<int>& roi) {
    const bool roiGiven = !roi.isEmptyRect();
    // A region outside the source would be read out of bounds; it is refused
    // rather than replaced by the whole source.
    if (roiGiven && !roiInside(roi, srcSize)) {
        VUSK_GUARD("Wrong rect parameter");
        return false;
    }
    PixelLayout layout;
    if (!layoutOf(format, layout)) {
        VUSK_GUARD("Unsupported number of channels");
        return false;
    }
    if (srcSize.width < 1 || srcSize.height < 1 || dstSize.width < 1 || dstSize.height < 1 || !src || !dst) {
        VUSK_GUARD("Incorrect settings");
        return false;
    }
    const _Rect<int> region = roiGiven ? roi : _Rect<int>{0, 0, srcSize.width, srcSize.height};
    const ResizeChoice choice = chooseResizeMethod(srcSize, dstSize, format, flag, interpolation, roi);
    if (resampleRoi(src, srcSize, dst, dstSize, layout, choice, region, roiGiven)) return true;
    resizeNearestFallback(src, srcSize, dst, dstSize, layout, region);
    return true;
}

namespace {

bool warpAffineOf(int cvType, const void* src, _Size<int> srcSize, void* dst, _Size<int> dstSize, float angle,
                  int xShift, int yShift, bool border) {
    if (!src || !dst || srcSize.width < 1 || srcSize.height < 1 || dstSize.width < 1 || dstSize.height < 1) {
        printStatusText("Empty image or wrong image size");
        return false;
    }
    // Forward map source -> destination: a rotation about the origin, then the shift.
    const double rad = static_cast<double>(angle) * std::numbers::pi / 180.0;
    const double cs = std::cos(rad), sn = std::sin(rad);
    const cv::Matx23d m(cs, sn, xShift, -sn, cs, yShift);
    try {
        const cv::Mat in(srcSize.height, srcSize.width, cvType, const_cast<void*>(src));
        cv::Mat out(dstSize.height, dstSize.width, cvType, dst);
        imgproc::warpAffine(in, out, m, out.size(), cv::INTER_LINEAR,
                            border ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT, cv::Scalar::all(0));
    } catch (const cv::Exception& e) {
        printStatusText(e.err);
        return false;
    }
    return true;
}

}  // namespace

bool warpAffineIpp(const void* src, _Size<int> srcSize, void* dst, _Size<int> dstSize, float angle, int xShift,
                   int yShift, bool border) {
    return warpAffineOf(CV_32FC3, src, srcSize, dst, dstSize, angle, xShift, yShift, border);
}

bool warpAffinePlane(const float* src, _Size<int> srcSize, float* dst, _Size<int> dstSize, float angle, int xShift,
                     int yShift, bool border) {
    return warpAffineOf(CV_32FC1, src, srcSize, dst, dstSize, angle, xShift, yShift, border);
}

bool imageConvolutionIpp(const void*, void*, _Size<int>, const float*, _Size<int>) {
    printNotImplemented(__PRETTY_FUNCTION__);
    return false;
}

}  // namespace vusk
