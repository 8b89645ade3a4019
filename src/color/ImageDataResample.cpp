/*
 * Draws an image buffer into another at a new size or through an affine transform. The affine path
 * works backwards: it builds one map from destination pixels to source pixels, picks a fixed set
 * of sub-pixel offsets, then lets parallel rows pull their colours through samplePixel, whose two
 * overloads treat planes and RGB differently. The resize path settles a size, hands the pixels to
 * resizeIpp and carries the load state over; thumbnails are resizes with a default size. The
 * templates are defined here, so other sources can use just the pixel types instantiated at the
 * end.
 */
#include "color/ImageDataResample.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "color/Halton.h"
#include "color/Resize.h"
#include "core/Guard.h"

namespace vusk {

namespace {

// Pixel layout code handed to resizeIpp.
template <typename T>
constexpr int resizeFormat() {
    // A type not named in a branch ends up with 4, so a new pixel type needs its own branch before
    // the last one.
    if constexpr (std::is_same_v<T, float>)
        return 1;
    else if constexpr (std::is_same_v<T, PixelRGB<unsigned char>>)
        return 0;
    else if constexpr (std::is_same_v<T, PixelRGB<float>>)
        return 3;
    else
        return 4;
}

// Added to the four corners, this gives 14 samples for a straddling mask pixel.
constexpr int kMaskHaltonPoints = 10;
// With the four corners, an RGB pixel takes at most 24 samples.
constexpr int kMaxImageHaltonPoints = 20;
constexpr float kSuperSampleFrom = 1.1f;  // sigma max at which RGB images start super-sampling
constexpr float kRotationEpsilon = 0.00001f;

// The pixel corners followed by `halton` points of the (2, 3) Halton sequence.
std::vector<_Point<float>> sampleOffsets(int halton) {
    // The corner order matters: without super-sampling the RGB sampler returns the first offset
    // that lands inside, so (0, 0) is preferred and the others serve only at the source's border.
    std::vector<_Point<float>> offsets{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    float inverseBases[2], point[2];
    int digits[2];
    // The index restarts at 0 on each call, so equal counts give equal offsets and a repeated
    // render samples the same places.
    for (int i = 0; i < halton; ++i) {
        haltonPoint(i, 2, inverseBases, digits, point);
        offsets.push_back({point[0], point[1]});
    }
    return offsets;
}

// Half-open on both axes: x equal to width is outside, so truncating an accepted coordinate gives
// at most width - 1. NaN fails the comparisons and counts as outside.
inline bool inside(_Point<float> p, int width, int height) {
    return p.x >= 0.0f && p.x < static_cast<float>(width) && p.y >= 0.0f && p.y < static_cast<float>(height);
}

inline _Point<float> mapPoint(const AffineTransform& m, float x, float y) {
    return {m.a * x + m.b * y + m.tx, m.c * x + m.d * y + m.ty};
}

// Shared read-only by the row tasks. It refers to the map and the offsets without owning them, so
// both must outlive the parallel loop.
struct RowSampler {
    const AffineTransform& m;
    const std::vector<_Point<float>>& offsets;
    int width, height;
};

// Mask and plane pixel: nearest lower sample; straddling pixels of a rotated
// source average all offsets, the ones outside counting as 0.
float samplePixel(const _ImageData<float>& src, const RowSampler& s, int u, int v, bool rotating) {
    const float fu = static_cast<float>(u), fv = static_cast<float>(v);
    const _Point<float> corners[4] = {mapPoint(s.m, fu, fv), mapPoint(s.m, fu + 1, fv), mapPoint(s.m, fu + 1, fv + 1),
                                      mapPoint(s.m, fu, fv + 1)};
    // Remembers the first corner that lands in the source, in the order of the array above, and
    // how many do.
    int firstInside = -1, insideCount = 0;
    for (int k = 0; k < 4; ++k)
        if (inside(corners[k], s.width, s.height)) {
            if (firstInside < 0) firstInside = k;
            ++insideCount;
        }
    // Decided from the corners alone: a pixel with none inside is 0 without trying the inner
    // offsets.
    if (firstInside < 0) return 0.0f;
    // An unrotated pixel is never averaged, so its edges stay hard. At the left border corner 0
    // may map to x = -0.5 and corner 1 to 0.5; the pixel then takes column 0 instead of going
    // empty.
    if (!rotating || insideCount == 4) {
        const _Point<float> p = rotating ? corners[0] : corners[firstInside];
        return src.at(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    float sum = 0.0f;
    for (const auto& o : s.offsets) {
        const _Point<float> p = mapPoint(s.m, fu + o.x, fv + o.y);
        if (!inside(p, s.width, s.height)) continue;
        const int x = std::clamp(static_cast<int>(p.x), 0, s.width - 1);
        const int y = std::clamp(static_cast<int>(p.y), 0, s.height - 1);
        sum += src.at(x, y);
    }
    // Divides by all offsets, not by those inside, so the result is coverage: with 14 offsets, 7
    // of them inside on a mask of 1, the pixel becomes 0.5.
    return sum / static_cast<float>(s.offsets.size());
}

// RGB pixel: bilinear samples; with super-sampling the mean of the samples
// that land inside, otherwise the first one that does.
PixelRGB<float> samplePixel(const _ImageData<PixelRGB<float>>& src, const RowSampler& s, int u, int v,
                            bool superSample) {
    const float fu = static_cast<float>(u), fv = static_cast<float>(v);
    float r = 0.0f, g = 0.0f, b = 0.0f;
    int count = 0;
    for (const auto& o : s.offsets) {
        const _Point<float> p = mapPoint(s.m, fu + o.x, fv + o.y);
        // Floored rather than truncated: -0.5 becomes -1 and is rejected, where a plain int
        // conversion would give column 0.
        const float flx = std::floor(p.x), fly = std::floor(p.y);
        // Compared as floats so huge or NaN coordinates never reach an int.
        if (!(flx >= 0.0f && flx < static_cast<float>(s.width) && fly >= 0.0f && fly < static_cast<float>(s.height)))
            continue;
        const int ix = static_cast<int>(flx), iy = static_cast<int>(fly);
        const float fx = p.x - flx, fy = p.y - fly;
        // In the last column or row the neighbour is the pixel itself, so the blend returns the
        // edge value and never reads past the buffer.
        const int x1 = std::min(s.width - 1, ix + 1), y1 = std::min(s.height - 1, iy + 1);
        const PixelRGB<float>& p00 = src.at(ix, iy);
        const PixelRGB<float>& p10 = src.at(x1, iy);
        const PixelRGB<float>& p01 = src.at(ix, y1);
        const PixelRGB<float>& p11 = src.at(x1, y1);
        // Blends along x in both rows, then along y. With corners 0 and 4 above, 8 and 12 below,
        // fx 0.25 and fy 0.5, the rows give 1 and 9 and the result is 5.
        auto lerp2 = [&](float c00, float c10, float c01, float c11) {
            const float top = c00 + (c10 - c00) * fx;
            const float bottom = c01 + (c11 - c01) * fx;
            return top + (bottom - top) * fy;
        };
        const PixelRGB<float> sample(lerp2(p00.r, p10.r, p01.r, p11.r), lerp2(p00.g, p10.g, p01.g, p11.g),
                                     lerp2(p00.b, p10.b, p01.b, p11.b));
        if (!superSample) return sample;
        r += sample.r;
        g += sample.g;
        b += sample.b;
        ++count;
    }
    if (count == 0) return PixelRGB<float>(0.2f);
    // Divides by the samples inside only, so border pixels keep the source's brightness instead of
    // fading as mask edges do.
    const float k = 1.0f / static_cast<float>(count);
    return {r * k, g * k, b * k};
}

// The map from destination pixels to source pixels for
// copyAffineTransformed, and its singular values.
AffineTransform adaptAffineTransformForCoppying(const AffineTransform& transform, _Rect<float> canvasRect,
                                                _Size<int> dstSize, float& sigmaMin, float& sigmaMax) {
    AffineTransform m = AffineTransform::identity();
    // Destination pixels first go to the canvas, then through the inverted transform to the
    // source. The rectangle is rounded to whole canvas pixels: with x 100 and width 400 shown on
    // 200 pixels the scale is 2, and pixel 10 lands on canvas x 120.
    m.translate(std::round(canvasRect.x), std::round(canvasRect.y));
    m.scale(std::round(canvasRect.width) / static_cast<float>(dstSize.width),
            std::round(canvasRect.height) / static_cast<float>(dstSize.height));
    AffineTransform back = transform;
    back.invert();  // a singular transform says so and is used unchanged
    m.append(back);
    // p, q and r are the entries of the symmetric matrix M^T M, whose eigenvalues are (p + q) / 2
    // plus and minus s; their roots are the singular values. For a = 3, d = 2 and no rotation, p =
    // 9, q = 4, s = 2.5, giving 3 and 2.
    const float p = m.a * m.a + m.c * m.c, q = m.b * m.b + m.d * m.d, r = m.a * m.b + m.c * m.d;
    const float half = (p - q) / 2.0f;
    const float s = std::sqrt(half * half + r * r);
    sigmaMax = std::sqrt((p + q) / 2.0f + s);
    // Rounding can push the smaller eigenvalue just below zero, and its root would then be NaN.
    sigmaMin = std::sqrt(std::max(0.0f, (p + q) / 2.0f - s));
    return m;
}

}  // namespace

// Clips roi to dst, derives the map and the offsets once, then fills the rows in parallel.
// canvasRect always describes the whole of dst, so drawing a part with roi gives the same pixels
// as drawing everything.
template <typename T>
requires(std::is_same_v<T, float> || std::is_same_v<T, PixelRGB<float>>) void copyAffineTransformed(
    const _ImageData<T>& src, std::shared_ptr<_ImageData<T>>& dst, _Rect<float> canvasRect,
    const AffineTransform& transform, _Rect<int> roi) {
    if (!dst) {
        VUSK_GUARD("Destination image is empty");
        return;
    }
    _ImageData<T>& out = *dst;
    if (roi.isEmptyRect()) roi = out.rect();
    const int x0 = std::max(roi.x, 0), y0 = std::max(roi.y, 0);
    // The sum is taken in 64 bits so that a huge roi cannot overflow int before it is clipped. A
    // roi at x -5 with width 20 covers columns 0 to 14.
    const int right =
        static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(roi.x) + roi.width, out.width()));
    const int bottom =
        static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(roi.y) + roi.height, out.height()));
    if (right > x0 && bottom > y0) {
        float sigmaMin = 0.0f, sigmaMax = 0.0f;
        const AffineTransform m =
            adaptAffineTransformForCoppying(transform, canvasRect, out.size(), sigmaMin, sigmaMax);
        int halton = kMaskHaltonPoints;
        if constexpr (std::is_same_v<T, PixelRGB<float>>)
            halton =
                sigmaMax >= kSuperSampleFrom
                    ? static_cast<int>(std::round(std::min(2.0f * sigmaMax, static_cast<float>(kMaxImageHaltonPoints))))
                    : 0;
        // For RGB, sigmaMax is the longest source step for one destination pixel. At 3 it asks for
        // 6 extra points, 10 samples in all; below 1.1 only the corners remain.
        const std::vector<_Point<float>> offsets = sampleOffsets(halton);
        const RowSampler sampler{m, offsets, src.width(), src.height()};
        // The flag means rotation for planes and super-sampling for RGB, matching the last
        // parameter of the samplePixel overload that T selects.
        const bool flag = std::is_same_v<T, float>
                              ? (std::fabs(m.b) > kRotationEpsilon || std::fabs(m.c) > kRotationEpsilon)
                              : halton > 0;
        // Each row belongs to one task and the source is only read, so the tasks need no locking.
        tbb::parallel_for(tbb::blocked_range<int>(0, bottom - y0, 1), [&](const tbb::blocked_range<int>& rows) {
            for (int row = rows.begin(); row < rows.end(); ++row) {
                const int v = y0 + row;
                T* line = out.row(v);
                for (int u = x0; u < right; ++u) line[u] = samplePixel(src, sampler, u, v, flag);
            }
        });
    }
    // Also reached when roi misses dst entirely: no pixel changes, but the load state is still
    // taken over.
    out.setLoadState(src.getLoadState());
}

template <typename T>
std::shared_ptr<_ImageData<T>> resized(const _ImageData<T>& src, _Size<int> size, const _Rect<int>& roi, bool flag) {
    // A roi of half the source with size equal to the full source must still be enlarged, so the
    // size alone cannot decide for a copy.
    const bool whole = roi.isEmptyRect() || roi == src.rect();
    if (size == _Size<int>{}) size = whole ? src.size() : roi.size();
    // Only a request for the whole buffer at its own size is a plain copy; a
    // region is always honoured.
    if (whole && size == src.size()) return std::make_shared<_ImageData<T>>(src);
    auto out = std::make_shared<_ImageData<T>>(size, src.colorProfileType());
    out->setLoadState(src.getLoadState());
    if (!resizeIpp(src.data(), src.size(), out->data(), size, resizeFormat<T>(), flag, INTERPOLATION_AUTO, roi))
        return nullptr;
    return out;
}

template <typename T>
void resizeInto(const _ImageData<T>& src, std::shared_ptr<_ImageData<T>>& dst, _Size<int> size, bool flag,
                const _Rect<int>& roi) {
    if (size == _Size<int>{}) size = roi.isEmptyRect() ? src.size() : roi.size();
    if (dst.get() == &src) {
        // Resampling a buffer into itself would read what it has written.
        std::shared_ptr<_ImageData<T>> fresh;
        // The recursion stops after one level, because fresh is empty and so cannot be src. If the
        // resize fails, fresh stays empty and dst keeps its buffer.
        resizeInto(src, fresh, size, flag, roi);
        if (fresh) dst = fresh;  // may release this buffer: nothing follows
        return;
    }
    // A new buffer replaces dst only once it holds the result, so a failed
    // resize leaves dst as it was.
    std::shared_ptr<_ImageData<T>> target =
        dst && dst->size() == size ? dst : std::make_shared<_ImageData<T>>(size, src.colorProfileType());
    if (!resizeIpp(src.data(), src.size(), target->data(), size, resizeFormat<T>(), flag, INTERPOLATION_AUTO, roi)) {
        VUSK_GUARD("Can't resize image");
        return;
    }
    target->setLoadState(src.getLoadState());
    dst = target;
}

template <typename T>
std::shared_ptr<_ImageData<T>> thumbnailOf(const _ImageData<T>& src, _Size<int> size) {
    // Only the zero size selects the default quietly. A size such as 0 x 50 is reported and then
    // falls through to the default as well.
    if (size != _Size<int>{}) {
        if (size.width >= 1 && size.height >= 1) return resized(src, size, {}, false);
        VUSK_GUARD("Incorrect size value");
    }
    return resized(src, defaultThumbnailSize(src.size()), {}, false);
}

std::shared_ptr<MaskImage> thumbnailOf(const MaskImage& mask, _Size<int> size) {
    // The explicit <float> selects the template; a plain call would choose this overload again and
    // recurse without end.
    const std::shared_ptr<_ImageData<float>> plane = thumbnailOf<float>(mask, size);
    if (!plane) return nullptr;
    return std::make_shared<MaskImage>(plane->data(), plane->size());
}

#define VUSK_INSTANTIATE_RESAMPLING(T) \
    template std::shared_ptr<_ImageData<T>> resized(const _ImageData<T>&, _Size<int>, const _Rect<int>&, bool); \
    template void resizeInto(const _ImageData<T>&, std::shared_ptr<_ImageData<T>>&, _Size<int>, bool, \
                             const _Rect<int>&); \
    template std::shared_ptr<_ImageData<T>> thumbnailOf(const _ImageData<T>&, _Size<int>);

// A new pixel type needs a line here, or callers in other sources will not link.
VUSK_INSTANTIATE_RESAMPLING(float)
VUSK_INSTANTIATE_RESAMPLING(PixelRGB<unsigned char>)
VUSK_INSTANTIATE_RESAMPLING(PixelRGB<float>)
VUSK_INSTANTIATE_RESAMPLING(PixelRGBA<float>)
#undef VUSK_INSTANTIATE_RESAMPLING

template void copyAffineTransformed(const _ImageData<float>&, std::shared_ptr<_ImageData<float>>&, _Rect<float>,
                                    const AffineTransform&, _Rect<int>);
// Kept out of the macro because the constraint admits only float and PixelRGB<float>.
template void copyAffineTransformed(const _ImageData<PixelRGB<float>>&, std::shared_ptr<_ImageData<PixelRGB<float>>>&,
                                    _Rect<float>, const AffineTransform&, _Rect<int>);

}  // namespace vusk
