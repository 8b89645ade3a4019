// A toolkit-owned image of any of the filter pixel layouts, seen as floats.
#pragma once

#include <cstddef>
#include <cstring>
#include <random>

#include "filters/FilterBuffers.h"

namespace vusk::test {

// Owns one buffer of w * h pixels, rows packed without padding, from construction to destruction.
// Tests pass data() to a filter and reach single floats through at().
template <typename P>
class FilterImage {
public:
    static constexpr int channels = FilterChannels<P>::count;

    FilterImage(int w, int h) : w_(w), h_(h), pixels_(allocateFilterBuffer<P>(static_cast<std::size_t>(w) * h)) {
        // Zero bytes are 0.0f in each channel, so a new image is black without a fill.
        std::memset(static_cast<void*>(pixels_), 0, bytes());
    }
    ~FilterImage() { freeFilterBuffer(pixels_); }
    // A copy would free the same buffer twice.
    FilterImage(const FilterImage&) = delete;
    FilterImage& operator=(const FilterImage&) = delete;

    int width() const { return w_; }
    int height() const { return h_; }
    P* data() { return pixels_; }
    const P* data() const { return pixels_; }
    std::size_t bytes() const { return static_cast<std::size_t>(w_) * h_ * sizeof(P); }
    float& at(int x, int y, int c = 0) {
        // With 3 channels and a width of 67, at(2, 1, 1) is float (67 + 2) * 3 + 1 = 208. Nothing
        // checks the range.
        return channelsOf(pixels_)[(static_cast<std::size_t>(y) * w_ + x) * channels + c];
    }
    float at(int x, int y, int c = 0) const {
        return channelsOf(pixels_)[(static_cast<std::size_t>(y) * w_ + x) * channels + c];
    }
    void fill(float v) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                for (int c = 0; c < channels; ++c) at(x, y, c) = v;
    }
    // Uniform values in [0, 1), different per channel.
    void randomize(unsigned seed) {
        // Values are drawn by row, column, then channel, so an equal seed and size repeat the same
        // image.
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> dist(0.0f, 1.0f);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                for (int c = 0; c < channels; ++c) at(x, y, c) = dist(gen);
    }

private:
    int w_, h_;
    P* pixels_;
};

}  // namespace vusk::test
