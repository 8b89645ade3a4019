#include "filters/BoxFilter.h"

#include <cstdint>

#include "core/Guard.h"
#include "core/ThreadBudget.h"
#include "filters/BoxWindowSums.h"
#include "filters/StreamedStores.h"

namespace vusk {

namespace {

// A row of a lane's means streamed past the caches.
struct StreamMeans {
    float* out;
    void row(std::int64_t first, const float* means, std::int64_t n) const { streamFloats(out + first, means, n); }
};

// signature: the public overload's, for the guard message.
template <typename P>
void boxFilterStrips(P* dstPixels, const P* srcPixels, int width, int height, int radius, const char* signature) {
    if (width <= 0 || height <= 0 || !boxRadiusAccepted(radius, width, height, signature)) return;
    float* dst = channelsOf(dstPixels);
    // Past one thread a strip the filter waits on memory, and a full-size
    // output streamed spares it the read of every line it overwrites; below,
    // it waits on its additions and plain stores cost less.
    if (usableThreads() > kBoxFilterStrips &&
        streamsOutput(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(P))) {
        box_detail::slideBoxWindows(srcPixels, width, height, radius, box_detail::PlainSample{}, StreamMeans{dst});
        return;
    }
    box_detail::slideBoxWindows(srcPixels, width, height, radius, box_detail::PlainSample{},
                                [dst](std::int64_t f, float mean) { dst[f] = mean; });
}

// The runs of a row of means handed to the caller.
struct HandMeans {
    const BoxMeansRun* rows;
    void row(std::int64_t first, const float* means, std::int64_t n) const { (*rows)(first, means, n); }
};

}  // namespace

bool boxRadiusAccepted(int radius, int width, int height, const char* signature) {
    if (radius <= mostBoxRadius(width, height)) return true;
    guardMessage(signature, "radius is too large for the image");
    return false;
}

void boxFilter(float* dst, const float* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius, __PRETTY_FUNCTION__);
}
void boxFilter(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius, __PRETTY_FUNCTION__);
}
void boxFilter(PixelARGB<float>* dst, const PixelARGB<float>* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius, __PRETTY_FUNCTION__);
}
void boxFilter(PixelRGBA<float>* dst, const PixelRGBA<float>* src, int width, int height, int radius) {
    boxFilterStrips(dst, src, width, height, radius, __PRETTY_FUNCTION__);
}

void boxFilterRuns(const PixelRGB<float>* src, int width, int height, int radius, const BoxMeansRun& rows) {
    if (width <= 0 || height <= 0 || !boxRadiusAccepted(radius, width, height, __PRETTY_FUNCTION__)) return;
    box_detail::slideBoxWindows(src, width, height, radius, box_detail::PlainSample{}, HandMeans{&rows});
}

}  // namespace vusk
