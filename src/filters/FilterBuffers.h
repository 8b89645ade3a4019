// Pixel layouts the filter toolkit works on and where their buffers live.
//
// The toolkit filters three layouts with one algorithm each: single float
// planes, PixelRGB<float> and four-float pixels (PixelARGB<float> and
// PixelRGBA<float> share a layout and are treated lane by lane alike).
// Float and RGB buffers come from the MemoryManager pool; four-float buffers
// are 16-byte-aligned heap blocks so that a pixel loads as one vector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/AlignedMemory.h"
#include "core/MemoryManager.h"
#include "core/Types.h"

namespace vusk {

template <typename P>
struct FilterChannels;
template <>
struct FilterChannels<float> {
    static constexpr int count = 1;
    static constexpr bool pooled = true;
};
template <>
struct FilterChannels<PixelRGB<float>> {
    static constexpr int count = 3;
    static constexpr bool pooled = true;
};
template <>
struct FilterChannels<PixelARGB<float>> {
    static constexpr int count = 4;
    static constexpr bool pooled = false;
};
template <>
struct FilterChannels<PixelRGBA<float>> {
    static constexpr int count = 4;
    static constexpr bool pooled = false;
};

// A buffer of count pixels, not cleared.
template <typename P>
P* allocateFilterBuffer(std::size_t count) {
    if constexpr (FilterChannels<P>::pooled)
        return reinterpret_cast<P*>(MemoryManager::instance()->allocate(count * sizeof(P), false));
    else
        return alignedAlloc16<P>(count);
}

// Releases a buffer from allocateFilterBuffer or from one of the toolkit's
// *Alloc functions; null is ignored.
template <typename P>
void freeFilterBuffer(P* buffer) {
    if (buffer == nullptr) return;
    if constexpr (FilterChannels<P>::pooled)
        MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(buffer));
    else
        alignedFree16(buffer);
}

// A filter buffer owned by a scope: n pixels from allocateFilterBuffer, or
// a buffer adopted from one of the *Alloc functions; released on the way out,
// exceptions included.
template <typename P>
class FilterBuffer {
public:
    explicit FilterBuffer(std::size_t n) : p_(allocateFilterBuffer<P>(n)) {}
    explicit FilterBuffer(P* adopted) : p_(adopted) {}
    ~FilterBuffer() { freeFilterBuffer(p_); }
    FilterBuffer(const FilterBuffer&) = delete;
    FilterBuffer& operator=(const FilterBuffer&) = delete;
    P* get() const { return p_; }
    float* floats() const { return reinterpret_cast<float*>(p_); }

private:
    P* p_;
};

// The body of every *Alloc form: a new dstW x dstH buffer filled by its
// non-allocating twin; the caller owns the buffer.
template <typename P, void (*Fill)(const P*, P*, int, int, int, int)>
P* allocateAndFill(const P* src, int srcW, int srcH, int dstW, int dstH) {
    P* dst = allocateFilterBuffer<P>(static_cast<std::size_t>(dstW > 0 ? dstW : 0) * (dstH > 0 ? dstH : 0));
    Fill(src, dst, srcW, srcH, dstW, dstH);
    return dst;
}

template <typename P>
inline float* channelsOf(P* p) {
    return reinterpret_cast<float*>(p);
}
template <typename P>
inline const float* channelsOf(const P* p) {
    return reinterpret_cast<const float*>(p);
}

}  // namespace vusk
