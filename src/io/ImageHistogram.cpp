/*
 * Counts the pixels of a float image into 256 bins per channel and draws the counts as bar
 * pictures. calculateHistogram must run first: it fills the counters and keeps the image, whose
 * area later sets the height limit of the bars. Both drawing overloads get one bar top per column
 * and channel from barTops, then colour each pixel by comparing its row with those tops.
 */
#include "io/ImageHistogram.h"

#include <algorithm>

#include "core/Guard.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"

namespace vusk {

namespace {

// Expects v within 0 to 1, as the result indexes the counters unchecked; 0.5 gives 127.5 and so
// bin 127.
inline int binOf(float v) {
    // The truncated single-precision product: only an exact 1.0 reaches bin 255.
    return static_cast<int>(static_cast<float>(ImageHistogram::kBins - 1) * v);
}

// Keeps the low byte rather than clamping: 256 becomes 0 and -1 becomes 255.
inline unsigned char low8(std::int32_t v) { return static_cast<unsigned char>(v & 0xFF); }

inline PixelRGB<unsigned char> toPixel(const HistogramColor& c) { return {low8(c.r), low8(c.g), low8(c.b)}; }

inline PixelRGB<unsigned char> addSaturated(PixelRGB<unsigned char> a, PixelRGB<unsigned char> b) {
    // The sum is formed as int, so 200 + 100 reaches 300 and is cut to 255 instead of wrapping.
    auto add = [](unsigned char x, unsigned char y) { return static_cast<unsigned char>(std::min(x + y, 255)); };
    return {add(a.r, b.r), add(a.g, b.g), add(a.b, b.b)};
}

inline bool isBlack(PixelRGB<unsigned char> p) { return p.r == 0 && p.g == 0 && p.b == 0; }

}  // namespace

void ImageHistogram::calculateHistogram(std::shared_ptr<const _ImageData<PixelRGB<float>>> image) {
    if (!image) {
        VUSK_GUARD("empty data");
        return;
    }
    image_ = image;
    if (image->area() == 0) {
        VUSK_GUARD("image size is zero");
        return;
    }
    // Starts again from zero, so repeated calls do not add up. The channels of a bin lie side by
    // side: bin 10, green is at 10 * 4 + 1 = 41.
    counts_.assign(static_cast<std::size_t>(kBins) * kChannels, 0);
    const PixelRGB<float>* px = image->data();
    if (!px) {
        VUSK_GUARD("empty image data");
        return;
    }
    for (unsigned long long i = 0, n = image->area(); i < n; ++i) {
        const float r = clampUnit(px[i].r), g = clampUnit(px[i].g), b = clampUnit(px[i].b);
        const float lum = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        ++counts_[static_cast<std::size_t>(binOf(r)) * kChannels + 0];
        ++counts_[static_cast<std::size_t>(binOf(g)) * kChannels + 1];
        ++counts_[static_cast<std::size_t>(binOf(b)) * kChannels + 2];
        // The weighted sum is rounded, so its bin is held to the last one.
        ++counts_[static_cast<std::size_t>(std::min(binOf(lum), kBins - 1)) * kChannels + 3];
    }
}

std::uint64_t ImageHistogram::count(int bin, int channel) const {
    if (counts_.empty() || bin < 0 || bin >= kBins || channel < 0 || channel >= kChannels) return 0;
    return counts_[static_cast<std::size_t>(bin) * kChannels + static_cast<std::size_t>(channel)];
}

std::vector<std::array<int, ImageHistogram::kChannels>> ImageHistogram::barTops(_Size<int> size,
                                                                                const char* caller) const {
    if (!image_) {
        guardMessage(caller, "empty image data");
        return {};
    }
    // Limits the scale to a fortieth of the pixels, so one crowded bin cannot flatten the rest:
    // 1,000,000 pixels give 25,000. Below 40 pixels the division yields 0 and nothing is drawn.
    const std::uint64_t cap = image_->area() / 40;
    if (cap == 0) {
        guardMessage(caller, "image size is zero");
        return {};
    }
    if (size.width <= 0 || size.height <= 0) {
        guardMessage(caller, "sizeHistogram is zero");
        return {};
    }
    std::array<std::uint64_t, kChannels> maxCount{};
    for (int b = 0; b < kBins; ++b)
        for (int c = 0; c < kChannels; ++c) maxCount[c] = std::max(maxCount[c], std::min(count(b, c), cap));

    const int w = size.width, h = size.height;
    std::vector<std::array<int, kChannels>> tops(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        // Each column samples one bin without averaging: at width 512 two columns share a bin, at
        // width 128 every second bin is skipped.
        const int bin = std::min(
            static_cast<int>(static_cast<float>(kBins) / static_cast<float>(w) * static_cast<float>(x)), kBins - 1);
        for (int c = 0; c < kChannels; ++c) {
            // A top of h lies below the last row, so the channel draws nothing, and the division
            // by zero is avoided.
            if (maxCount[c] == 0) {
                tops[x][c] = h;
                continue;
            }
            // With h = 128, a maximum of 1024 and a count of 256, the bar is 32 rows high and its
            // top is row 96.
            const float height =
                static_cast<float>(h) / static_cast<float>(maxCount[c]) * static_cast<float>(count(bin, c));
            // Counts above the cap fill the whole column.
            tops[x][c] = h - static_cast<int>(std::min(height, static_cast<float>(h)));
        }
    }
    return tops;
}

std::shared_ptr<_ImageData<PixelRGB<unsigned char>>> ImageHistogram::getImageHistogram(
    HistogramTypeEnum type, _Size<int> size, std::shared_ptr<HistogramColors> colors, bool singleColor) const {
    const auto tops = barTops(size, __PRETTY_FUNCTION__);
    if (tops.empty()) return nullptr;
    // Without a palette all colours are zero, which gives a black picture.
    const HistogramColors palette = colors ? *colors : HistogramColors{};
    PixelRGB<unsigned char> bar[kChannels] = {toPixel(palette.red), toPixel(palette.green), toPixel(palette.blue),
                                              toPixel(palette.luminance)};
    if (singleColor)
        for (auto& c : bar) c = toPixel(palette.single);
    const PixelRGB<unsigned char> background = toPixel(palette.background);

    // Stays -1 for any value that is not exactly one channel, such as 3; red, green and blue are
    // then overlaid without luminance.
    int single = -1;
    switch (type) {
        case HISTOGRAM_RED: single = 0; break;
        case HISTOGRAM_GREEN: single = 1; break;
        case HISTOGRAM_BLUE: single = 2; break;
        case HISTOGRAM_LUMINANCE: single = 3; break;
        default: break;
    }
    auto out = std::make_shared<_ImageData<PixelRGB<unsigned char>>>(size, SRGB);
    for (int y = 0; y < size.height; ++y) {
        PixelRGB<unsigned char>* row = out->row(y);
        for (int x = 0; x < size.width; ++x) {
            PixelRGB<unsigned char> p{0, 0, 0};
            if (single >= 0) {
                p = y >= tops[x][single] ? bar[single] : background;
            } else {
                for (int c = 0; c < 3; ++c)
                    if (y >= tops[x][c]) p = c == 0 ? bar[0] : addSaturated(p, bar[c]);
            }
            // Black stands for "no bar here", so a bar whose own colour is black also shows the
            // background.
            row[x] = isBlack(p) ? background : p;
        }
    }
    return out;
}

std::shared_ptr<Image> ImageHistogram::getImageHistogram(HistogramTypeEnum type, _Size<int> size) const {
    const auto tops = barTops(size, __PRETTY_FUNCTION__);
    if (tops.empty()) return nullptr;
    static constexpr PixelRGB<unsigned char> fixed[kChannels] = {
        {187, 52, 52}, {27, 167, 58}, {31, 79, 151}, {145, 145, 145}};
    auto picture = std::make_shared<_ImageData<PixelRGB<float>>>(size, SRGB);
    for (int y = 0; y < size.height; ++y) {
        PixelRGB<float>* row = picture->row(y);
        for (int x = 0; x < size.width; ++x) {
            PixelRGB<unsigned char> p{0, 0, 0};
            // Here the type is a bit mask whose bit c selects channel c: 5 draws red and blue, and
            // where they overlap the colours add up to {218, 131, 203}. Pixels outside the bars
            // stay black.
            for (int c = 0; c < kChannels; ++c)
                if ((type & (1 << c)) && y >= tops[x][c]) p = addSaturated(p, fixed[c]);
            constexpr float k = 0.003921569f;
            row[x] = {p.r * k, p.g * k, p.b * k};
        }
    }
    auto metadata = std::make_shared<const ImageMetadata>(SarvikExifData(), nullptr);
    auto source = std::make_shared<const ImageSource>(picture, metadata);
    return std::make_shared<Image>(source);
}

}  // namespace vusk
