/*
 * Holds the pixel buffer's lifetime, its copying, and its fills and checks. A constructor records
 * the size first and then takes a block from the memory manager, and the destructor hands it back;
 * an image without pixels keeps a null pointer. Whole-buffer copies go through copyBytes, while
 * fills, clamping and region copies go through forRows; both stay on the calling thread for small
 * work and use TBB above a shared byte threshold. Rows have no padding, so a whole image can be
 * treated as one block and a region needs one memcpy per row.
 */
#include "core/ImageData.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Guard.h"
#include "core/MemoryManager.h"

namespace vusk {

namespace {

// Widths and heights are 32-bit and the pixel count must stay below 2^31.
void checkSize(_Size<int> size) {
    // Signs are tested first, because two negative sides would multiply to a positive count and
    // pass the next test.
    if (size.width < 0 || size.height < 0) throw VuskException("Invalid image size: negative width or height");
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits. 46340 x 46340 =
    // 2147395600 still passes, 50000 x 50000 does not.
    if (static_cast<std::int64_t>(size.width) * size.height > INT32_MAX)
        throw VuskException("Invalid image size: more than 2^31 pixels");
}

// The sums are 64-bit so that a large x plus width cannot wrap to a negative number and pass. A
// rectangle of zero width or height counts as inside, even at x == width.
bool insideImage(_Rect<int> roi, int width, int height) {
    return roi.x >= 0 && roi.y >= 0 && roi.width >= 0 && roi.height >= 0 &&
           static_cast<std::int64_t>(roi.x) + roi.width <= width &&
           static_cast<std::int64_t>(roi.y) + roi.height <= height;
}

// The longest float in this format, a sign, 39 digits, the point and six decimals, takes 47
// characters and fits the buffer.
std::string formatFloat(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v));
    return buf;
}

// NaN fails both comparisons and so counts as out of range, as does exactly 1.
inline bool inNominalRange(float v) { return v >= 0.0f && v < 1.0f; }

// Reports a pixel whose channels leave [0, 1), or an empty string when it is fine.
std::string badPixelText(float v) { return inNominalRange(v) ? std::string() : formatFloat(v); }
// One bad channel is enough to print all three, for example "0.500000 1.200000 0.100000".
std::string badPixelText(const PixelRGB<float>& p) {
    if (inNominalRange(p.r) && inNominalRange(p.g) && inNominalRange(p.b)) return {};
    return formatFloat(p.r) + " " + formatFloat(p.g) + " " + formatFloat(p.b);
}
// Alpha is dropped here, so its value is not checked.
std::string badPixelText(const PixelRGBA<float>& p) { return badPixelText(PixelRGB<float>(p.r, p.g, p.b)); }
std::string badPixelText(const PixelRGB<unsigned char>&) { return {}; }

// Below this many bytes a copy or fill stays on the calling thread: spreading
// it costs more than it saves.
constexpr std::size_t kParallelBytes = std::size_t{1} << 20;

// The rows are contiguous, so a whole buffer is one block: it is cut into
// bands of about a megabyte and the bands are copied on all cores.
void copyBytes(void* dst, const void* src, std::size_t bytes) {
    // dst and src must not overlap, on this path as on the banded one, since both use memcpy.
    if (bytes < kParallelBytes) {
        std::memcpy(dst, src, bytes);
        return;
    }
    // Rounded up so the tail gets a band: 2621440 bytes (2.5 MiB) give 3 bands, and the last
    // copies only the remaining 524288 bytes.
    const std::size_t bands = (bytes + kParallelBytes - 1) / kParallelBytes;
    // Isolated: a caller holding a lock must not pick up, while it waits,
    // some other task that takes the same lock.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(std::size_t{0}, bands, [&](std::size_t i) {
            const std::size_t begin = i * kParallelBytes;
            std::memcpy(static_cast<unsigned char*>(dst) + begin, static_cast<const unsigned char*>(src) + begin,
                        std::min(kParallelBytes, bytes - begin));
        });
    });
}

// fn(y) for the rows [y0, y1), on all cores when the rows are many bytes.
template <typename Fn>
void forRows(int y0, int y1, std::size_t rowBytes, Fn&& fn) {
    // Rows may run at the same time and in no fixed order, so fn must write nothing outside its
    // own row.
    if (y1 <= y0) return;
    // With rows of 16000 bytes, 65 rows (1040000 bytes) run as a plain loop and 66 rows (1056000)
    // are spread.
    if (static_cast<std::size_t>(y1 - y0) * rowBytes < kParallelBytes) {
        for (int y = y0; y < y1; ++y) fn(y);
        return;
    }
    // Isolated for the same reason as in copyBytes.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<int>(y0, y1), [&](const tbb::blocked_range<int>& r) {
            for (int y = r.begin(); y < r.end(); ++y) fn(y);
        });
    });
}

inline float saturate(float v) {
    if (v > 1.0f) return 1.0f;
    return v >= 0.0f ? v : 0.0f;  // negative and NaN become 0
}

}  // namespace

// Reads the size from width_ and height_, so both must be set before the call. It overwrites
// pixels_ without freeing it.
template <typename T>
void _ImageData<T>::allocatePixels() {
    const auto bytes = sizeInBytes();
    pixels_ = bytes == 0 ? nullptr : reinterpret_cast<T*>(MemoryManager::instance()->allocate(bytes, false));
}

template <typename T>
void _ImageData<T>::releasePixels() {
    if (pixels_) MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(pixels_));
    // Cleared so that a second call does not free the same block twice.
    pixels_ = nullptr;
}

template <typename T>
_ImageData<T>::_ImageData(_Size<int> size, ImageDataColorProfileType profile)
    : width_(size.width), height_(size.height), profile_(profile) {
    // Runs before the allocation, so a refused size leaves no block behind.
    checkSize(size);
    allocatePixels();
}

template <typename T>
_ImageData<T>::_ImageData(_Size<int> size, T fill, ImageDataColorProfileType profile) : _ImageData(size, profile) {
    // The delegated constructor has finished by now, so if the fill throws, the destructor still
    // runs and returns the block.
    fillRect(fill, rect());
}

template <typename T>
_ImageData<T>::_ImageData(const _ImageData& other)
    : width_(other.width_), height_(other.height_), profile_(other.profile_), loadState_(other.loadState_) {
    allocatePixels();
    if (pixels_) copyBytes(pixels_, other.pixels_, sizeInBytes());
}

template <typename T>
_ImageData<T>& _ImageData<T>::operator=(const _ImageData& other) {
    if (this == &other) return *this;
    // The new block first: when it cannot be had, this buffer stays as it was.
    T* const pixels =
        other.pixels_ ? reinterpret_cast<T*>(MemoryManager::instance()->allocate(other.sizeInBytes(), false)) : nullptr;
    // Sizes come from other here because width_ and height_ still describe the old block.
    if (pixels) copyBytes(pixels, other.pixels_, other.sizeInBytes());
    releasePixels();
    pixels_ = pixels;
    width_ = other.width_;
    height_ = other.height_;
    profile_ = other.profile_;
    loadState_ = other.loadState_;
    return *this;
}

template <typename T>
_ImageData<T>::~_ImageData() {
    releasePixels();
}

// An empty roi means the whole image. A roi that sticks out is refused, not clipped as in copy.
template <typename T>
void _ImageData<T>::fillRect(const T& value, _Rect<int> roi) {
    if (roi.isEmptyRect()) roi = rect();
    if (!insideImage(roi, width_, height_)) {
        VUSK_GUARD("Invalid roi");
        return;
    }
    forRows(roi.y, roi.y + roi.height, static_cast<std::size_t>(roi.width) * sizeof(T),
            [&](int y) { std::fill_n(row(y) + roi.x, roi.width, value); });
}

template <typename T>
void _ImageData<T>::clamp() {
    forRows(0, height_, static_cast<std::size_t>(width_) * sizeof(T), [&](int y) {
        T* p = row(y);
        for (int x = 0; x < width_; ++x) p[x] = clampValue(p[x]);
    });
}

// Runs on the calling thread in row order and changes nothing; byte images have no bad values.
template <typename T>
void _ImageData<T>::selfCheck() const {
    for (unsigned long long i = 0, n = pixelCount(); i < n; ++i) {
        const std::string bad = badPixelText(pixels_[i]);
        if (!bad.empty()) VUSK_GUARD("Bad pixel value " + bad);
    }
}

// An empty or full roi takes the copy constructor; otherwise roi is clipped to the image. With
// width 100, x = -10 and width 30 give x0 = 0 and right = 20, a result 20 wide. If nothing is
// left, the result is null.
template <typename T>
std::shared_ptr<_ImageData<T>> _ImageData<T>::copy(_Rect<int> roi) const {
    if (roi.isEmptyRect() || roi == rect()) return std::make_shared<_ImageData>(*this);
    const int x0 = std::max(roi.x, 0), y0 = std::max(roi.y, 0);
    const int right = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(roi.x) + roi.width, width_));
    const int bottom = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(roi.y) + roi.height, height_));
    if (right - x0 < 1 || bottom - y0 < 1) {
        VUSK_GUARD("Roi rect is outside the ImageData");
        return nullptr;
    }
    auto out = std::make_shared<_ImageData>(_Size<int>{right - x0, bottom - y0}, profile_);
    const std::size_t rowBytes = static_cast<std::size_t>(out->width_) * sizeof(T);
    forRows(0, out->height_, rowBytes, [&](int r) { std::memcpy(out->row(r), row(y0 + r) + x0, rowBytes); });
    // A new image starts as FULL_LOADED, so the source's state has to be carried over by hand.
    out->loadState_ = loadState_;
    return out;
}

template <typename T>
void _ImageData<T>::copyTo(std::shared_ptr<_ImageData>& dst, _Rect<int> roi) const {
    if (dst.get() == this) return;
    // Equal width and height mean an equal byte count, so dst's block is reused, and others who
    // share dst see the new pixels.
    if (dst && dst->width_ == width_ && dst->height_ == height_) {
        dst->profile_ = profile_;
        dst->loadState_ = loadState_;
        if (pixels_) copyBytes(dst->pixels_, pixels_, sizeInBytes());
        return;
    }
    // Replaces the pointer only: other holders of the old image keep it unchanged. dst becomes
    // null when roi misses the image.
    dst = copy(roi);
}

// Copies the rectangle to the same position in dst, leaving the pixels around it alone. Without a
// dst of the same size and profile, or with an empty roi, the whole image is copied.
template <typename T>
void _ImageData<T>::copyPartTo(std::shared_ptr<_ImageData>& dst, _Rect<int> roi) const {
    if (!dst || roi.isEmptyRect() || !isSameType(*dst)) {
        copyTo(dst, {});
        return;
    }
    // Both images have the same size at this point, so testing against dst covers the source too.
    if (!insideImage(roi, dst->width_, dst->height_)) {
        VUSK_GUARD("Invalid roi");
        return;
    }
    if (dst.get() != this && roi.width > 0) {
        const std::size_t rowBytes = static_cast<std::size_t>(roi.width) * sizeof(T);
        forRows(roi.y, roi.y + roi.height, rowBytes,
                [&](int y) { std::memcpy(dst->row(y) + roi.x, row(y) + roi.x, rowBytes); });
    }
    dst->loadState_ = loadState_;
}

template <typename T>
std::shared_ptr<_ImageData<T>> _ImageData<T>::copy_saturated(_Rect<int> roi, bool parallel) const {
    // Decided at compile time: the other branch reads r, g and b, which a plain float does not
    // have.
    if constexpr (!std::is_same_v<T, PixelRGB<float>>) {
        VUSK_GUARD("Only RGB float images can be copied saturated");
        (void)roi;
        (void)parallel;
        return nullptr;
    } else {
        if (roi.isEmptyRect()) roi = rect();
        // A region outside the image would read past the buffer.
        if (!insideImage(roi, width_, height_)) {
            VUSK_GUARD("Invalid roi");
            return nullptr;
        }
        auto out = std::make_shared<_ImageData>(roi.size(), profile_);
        auto rows = [&](const tbb::blocked_range<int>& r) {
            for (int y = r.begin(); y < r.end(); ++y) {
                const T* src = row(roi.y + y) + roi.x;
                T* d = out->row(y);
                for (int x = 0; x < roi.width; ++x) d[x] = {saturate(src[x].r), saturate(src[x].g), saturate(src[x].b)};
            }
        };
        // The caller decides on threads here, not the byte count; the grain of 1 lets TBB split
        // down to single rows.
        if (parallel)
            tbb::parallel_for(tbb::blocked_range<int>(0, roi.height, 1), rows);
        else
            rows(tbb::blocked_range<int>(0, roi.height));
        out->loadState_ = loadState_;
        return out;
    }
}

// The member templates are defined in this file only, so a new pixel type needs a line here, its
// extern twin in the header, and badPixelText and clampValue overloads that accept it.
template class _ImageData<float>;
template class _ImageData<PixelRGB<unsigned char>>;
template class _ImageData<PixelRGB<float>>;
template class _ImageData<PixelRGBA<float>>;

_Size<int> defaultThumbnailSize(_Size<int> size) {
    // 6000 x 4000 gives min(1500, 120) = 120 and a height of 80. A very flat image can still round
    // to height 0: 6000 x 10 gives 0.2.
    const int tw = std::min(size.width / 4, 120);
    if (tw == 0 || size.width == 0) return {0, 0};
    return {tw, static_cast<int>(std::round(static_cast<float>(tw) / static_cast<float>(size.width) *
                                            static_cast<float>(size.height)))};
}

}  // namespace vusk
