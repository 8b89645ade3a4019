// Red, green, blue and luminance counts of an RGB float image in 256 bins,
// and bar pictures of them for the host's histogram display.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ImageData.h"

namespace vusk {

class Image;

enum HistogramTypeEnum : std::int32_t {
    HISTOGRAM_RED = 1,
    HISTOGRAM_GREEN = 2,
    HISTOGRAM_BLUE = 4,
    HISTOGRAM_LUMINANCE = 8,
};

struct HistogramColor {
    std::int32_t r = 0, g = 0, b = 0;
};

// Bar colours of the four channels, the background, and the colour that
// replaces all bar colours when one colour is asked for.
struct HistogramColors {
    HistogramColor red, green, blue, luminance, background, single;
};

class ImageHistogram {
public:
    ImageHistogram() = default;
    ImageHistogram(const ImageHistogram&) = delete;
    ImageHistogram& operator=(const ImageHistogram&) = delete;

    void calculateHistogram(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

    // An 8-bit picture in the caller's colours, or empty on failure.
    std::shared_ptr<_ImageData<PixelRGB<unsigned char>>> getImageHistogram(HistogramTypeEnum type, _Size<int> size,
                                                                           std::shared_ptr<HistogramColors> colors,
                                                                           bool singleColor) const;
    // An image in the library's fixed colours, or empty on failure.
    std::shared_ptr<Image> getImageHistogram(HistogramTypeEnum type, _Size<int> size) const;

    static constexpr int kBins = 256;
    static constexpr int kChannels = 4;
    // Counter of bin b and channel c (0 red, 1 green, 2 blue, 3 luminance); 0 before any count.
    std::uint64_t count(int bin, int channel) const;

private:
    // The bar tops of every column and channel: rows y >= top are inside the bar.
    // Empty (after a guard message) when nothing can be drawn.
    std::vector<std::array<int, kChannels>> barTops(_Size<int> size, const char* caller) const;

    std::vector<std::uint64_t> counts_;
    std::shared_ptr<const _ImageData<PixelRGB<float>>> image_;
};

}  // namespace vusk
