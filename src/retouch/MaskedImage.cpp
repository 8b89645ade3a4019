/*
 * Stores the pixels the inpainters work on, each with five channels and a mask state, and provides
 * the patch comparison and the resizing for a pyramid of such images. Downsampling averages known
 * pixels only, so holes shrink from level to level, and a null result tells the caller that no
 * known pixel is left. patchDistance gives 0 for equal patches and 65535 for unusable ones, and
 * similarity turns that number into a vote weight. The list of known runs is a snapshot and has to
 * be collected again after the mask changes.
 */
#include "retouch/MaskedImage.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "retouch/InpainterBase.h"

namespace vusk {

// Atomic because images may be created and destroyed on several threads.
std::atomic<long> MaskedImage::liveCount_{0};

namespace {

constexpr int kMaxDistance = 65535;
constexpr std::size_t kSimilarityEntries = 65536;
constexpr std::uint16_t kMaxRunLength = 100;

// Vote weights by tenths of the distance range 0..65535 scaled to 0..100.
const std::array<float, kSimilarityEntries>& similarityTable() {
    static std::array<float, kSimilarityEntries> table;
    static std::once_flag built;
    std::call_once(built, [] {
        constexpr double s[] = {1.0, 0.99, 0.96, 0.83, 0.38, 0.11, 0.02, 0.005, 0.0006, 0.0001, 0.0001};
        for (std::size_t i = 0; i < kSimilarityEntries; ++i) {
            const double x = static_cast<double>(i) * 0.00152587890625;
            const int k = static_cast<int>(x);
            const double lo = k < 10 ? s[k] : 0.0001, hi = k + 1 < 10 ? s[k + 1] : 0.0001;
            table[i] = static_cast<float>(lo + (x - k) * (hi - lo));
        }
    });
    return table;
}

// Pure green marks a pixel without usable colour; its mask value keeps it out of averages and
// patch comparisons.
MaskedPixel placeholder(std::uint8_t mask) { return {{0.0f, 255.0f, 0.0f, 0.0f, 0.0f}, mask, 0}; }

// Negative sides count as 0, and the trailing parentheses value-initialise the pixels instead of
// leaving them indeterminate.
std::unique_ptr<MaskedPixel[]> allocatePixels(int width, int height) {
    const std::size_t n = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    return std::unique_ptr<MaskedPixel[]>(new MaskedPixel[n]());
}

// The downsampling reduction: rows of the destination, and whether any came out known.
struct DownsampleBody {
    const MaskedImage& source;
    MaskedImage& destination;
    float kernelHalfWidth;
    bool anyKnown = false;

    DownsampleBody(const MaskedImage& s, MaskedImage& d, float k) : source(s), destination(d), kernelHalfWidth(k) {}
    // A split body starts with anyKnown false and reports only its own rows; join merges the
    // answers. The bodies share the destination without locks because their row ranges do not
    // overlap.
    DownsampleBody(DownsampleBody& other, tbb::split)
        : source(other.source), destination(other.destination), kernelHalfWidth(other.kernelHalfWidth) {}
    void join(const DownsampleBody& other) { anyKnown = anyKnown || other.anyKnown; }

    void operator()(const tbb::blocked_range<int>& rows) {
        const float sx = static_cast<float>(source.width()) / static_cast<float>(destination.width());
        const float sy = static_cast<float>(source.height()) / static_cast<float>(destination.height());
        const float k = kernelHalfWidth;
        for (int y = rows.begin(); y < rows.end(); ++y) {
            // The kernel is measured in destination pixels. With sy = 2, k = 1 and y = 3 the rows
            // run from floor(2.5 * 2) = 5 up to, but not including, ceil(4.5 * 2) = 9.
            const int y0 = std::max(0, static_cast<int>(std::floor((static_cast<float>(y) + 0.5f - k) * sy)));
            const int y1 =
                std::min(source.height(), static_cast<int>(std::ceil((static_cast<float>(y) + 0.5f + k) * sy)));
            for (int x = 0; x < destination.width(); ++x) {
                const int x0 = std::max(0, static_cast<int>(std::floor((static_cast<float>(x) + 0.5f - k) * sx)));
                const int x1 =
                    std::min(source.width(), static_cast<int>(std::ceil((static_cast<float>(x) + 0.5f + k) * sx)));
                float sums[5] = {0, 0, 0, 0, 0};
                int known = 0, excluded = 0;
                for (int v = y0; v < y1; ++v)
                    for (int u = x0; u < x1; ++u) {
                        const MaskedPixel& p = source.at(u, v);
                        if (p.mask == MASK_KNOWN) {
                            for (int c = 0; c < 5; ++c) sums[c] += p.channels[c];
                            ++known;
                        } else if (p.mask == MASK_EXCLUDED) {
                            ++excluded;
                        }
                    }
                MaskedPixel& out = destination.at(x, y);
                // One known source pixel is enough to make the result known, and the sum is
                // divided by the known count alone, so holes do not darken the average.
                if (known > 0) {
                    for (int c = 0; c < 5; ++c) out.channels[c] = sums[c] / static_cast<float>(known);
                    out.mask = MASK_KNOWN;
                    out.nearHole = 0;
                    anyKnown = true;
                } else {
                    // Without a known pixel, a single excluded one outweighs any number of holes,
                    // so an excluded area is not turned into something to fill.
                    out = placeholder(excluded > 0 ? MASK_EXCLUDED : MASK_HOLE);
                }
            }
        }
    }
};

}  // namespace

// The clamp makes any int a valid index; a negative distance counts as 0.
float similarity(int d) { return similarityTable()[static_cast<std::size_t>(std::clamp(d, 0, kMaxDistance))]; }

MaskedImage::MaskedImage(int width, int height)
    : width_(width), height_(height), pixels_(allocatePixels(width, height)) {
    ++liveCount_;
}

MaskedImage::MaskedImage(const MaskedImage& other)
    : width_(other.width_), height_(other.height_), pixels_(allocatePixels(other.width_, other.height_)) {
    std::copy_n(other.pixels_.get(), static_cast<std::size_t>(width_) * height_, pixels_.get());
    ++liveCount_;
}

MaskedImage::~MaskedImage() { --liveCount_; }

// The square is cut at the image border with inclusive bounds. A centre so far outside that
// nothing is left, such as x = -5 with r = 2, gives an empty loop and false.
bool MaskedImage::containsMaskValue(int x, int y, int r, std::uint8_t value) const {
    if (r < 0) return false;
    const int x0 = std::max(x - r, 0), x1 = std::min(x + r, width_ - 1);
    const int y0 = std::max(y - r, 0), y1 = std::min(y + r, height_ - 1);
    for (int v = y0; v <= y1; ++v)
        for (int u = x0; u <= x1; ++u)
            if (at(u, v).mask == value) return true;
    return false;
}

// Mean squared difference of two square patches, scaled to 0..65535. Pixels cut off by a border
// are charged the full difference m, while a single pixel that is not known rules the whole pair
// out.
int MaskedImage::patchDistance(const MaskedImage& a, int xa, int ya, const MaskedImage& b, int xb, int yb, int r,
                               bool useGradients) {
    if (!a.contains(xa, ya) || !b.contains(xb, yb)) return kMaxDistance;
    // 5 or 4 (not 3) times 255 squared: the largest difference of one pixel.
    const float m = useGradients ? 325125.0f : 260100.0f;
    const int channels = useGradients ? 5 : 3;
    // An offset has to lie inside both images, so the nearer border decides: r = 4, xa = 2 and xb
    // = 7 leave 2 columns on the left.
    const int left = std::min({r, xa, xb});
    const int right = std::min({r, a.width_ - 1 - xa, b.width_ - 1 - xb});
    const int top = std::min({r, ya, yb});
    const int bottom = std::min({r, a.height_ - 1 - ya, b.height_ - 1 - yb});
    // With r = 1 and a corner pixel, 4 of 9 pixels remain and 5 are charged. Two identical patches
    // then still score 5/9 of 65535, about 36408, which makes cut patches poor matches.
    const float clipped = static_cast<float>((2 * r + 1) * (2 * r + 1) - (top + 1 + bottom) * (left + 1 + right)) * m;
    float distance = clipped, weight = clipped;
    for (int dy = -top; dy <= bottom; ++dy)
        for (int dx = -left; dx <= right; ++dx) {
            weight += m;
            const MaskedPixel& p = a.at(xa + dx, ya + dy);
            const MaskedPixel& q = b.at(xb + dx, yb + dy);
            if (p.mask != MASK_KNOWN || q.mask != MASK_KNOWN) return kMaxDistance;
            for (int c = 0; c < channels; ++c) {
                const float d = p.channels[c] - q.channels[c];
                distance += d * d;
            }
        }
    const float scaled = distance * 65535.0f / weight;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 65535.0f ? kMaxDistance : static_cast<int>(scaled);
}

// The caller must handle null, returned for an empty size and when no destination pixel came out
// known.
std::shared_ptr<MaskedImageExt> MaskedImage::downsample(const MaskedImage& source, int width, int height,
                                                        float kernelHalfWidth) {
    if (height <= 0 || width <= 0) return nullptr;
    auto destination = std::make_shared<MaskedImageExt>(width, height);
    DownsampleBody body(source, *destination, kernelHalfWidth);
    tbb::task_group_context context;
    // The body is passed by reference and holds the joined anyKnown once the call returns.
    tbb::parallel_reduce(tbb::blocked_range<int>(0, height, 1), body, tbb::auto_partitioner(), context);
    return body.anyKnown ? destination : nullptr;
}

// Takes the nearest source pixel whole, mask included, without blending. Throws ExceptionCancel
// between rows when the host asks to stop.
std::shared_ptr<MaskedImageExt> MaskedImage::upscale(const MaskedImage& source, int width, int height,
                                                     const CImageInpainterBase& run) {
    auto destination = std::make_shared<MaskedImageExt>(width, height);
    const float sx = static_cast<float>(source.width()) / static_cast<float>(width);
    const float sy = static_cast<float>(source.height()) / static_cast<float>(height);
    for (int y = 0; y < height; ++y) {
        // Rounding can land one past the end: from 2 rows to 4, y = 3 gives round(1.75) = 2, which
        // the clamp brings back to 1.
        const int ys =
            std::clamp(static_cast<int>(std::round((static_cast<float>(y) + 0.5f) * sy)), 0, source.height() - 1);
        for (int x = 0; x < width; ++x) {
            const int xs =
                std::clamp(static_cast<int>(std::round((static_cast<float>(x) + 0.5f) * sx)), 0, source.width() - 1);
            destination->at(x, y) = source.at(xs, ys);
        }
        run.checkCancel();
    }
    return destination;
}

// Asks for the table here so that it is built before the first vote needs it.
MaskedImageExt::MaskedImageExt(int width, int height) : MaskedImage(width, height) { similarityTable(); }

MaskedImageExt::MaskedImageExt(const MaskedImage& other) : MaskedImage(other) { similarityTable(); }

// Copies the pixels but not knownRuns_, so the copy needs its own collectKnownRuns.
MaskedImageExt::MaskedImageExt(const MaskedImageExt& other) : MaskedImage(other) { similarityTable(); }

// Lists the known pixels row by row as horizontal runs that never cross a row end. A stretch of
// 250 known pixels becomes runs of 100, 100 and 50.
void MaskedImageExt::collectKnownRuns() {
    knownRuns_.clear();
    for (int y = 0; y < height_; ++y) {
        int x = 0;
        while (x < width_) {
            if (at(x, y).mask != MASK_KNOWN) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width_ && at(x, y).mask == MASK_KNOWN && x - start < kMaxRunLength) ++x;
            // Start and row are narrowed to 16 bits, so the image's sides must fit in that range.
            knownRuns_.push_back({static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(y),
                                  static_cast<std::uint16_t>(x - start)});
        }
    }
}

}  // namespace vusk
