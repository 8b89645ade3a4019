/*
 * Separates the part of each channel above 1 from an image and puts it back later. The plane
 * functions keep that part in a full buffer or take it again from an unsplit copy, while
 * HighlightExcessRows allocates a row's worth only where a row has some. Split and merge need the
 * same factor, since merge multiplies by its inverse: with factor 0.5, 1.5 splits into 0.5 and an
 * excess of 0.5, and 2 * 0.5 + 0.5 gives 1.5 back.
 */
#include "filters/HighlightExcess.h"

#include <algorithm>
#include <cstddef>

#include "filters/PixelLoops.h"

namespace vusk {

void splitHighlightExcess(PixelRGB<float>* image, PixelRGB<float>* excess, int width, int height, float factor) {
    auto split = [factor](float& v, float& e) {
        // The excess has to be read before v is overwritten with its clamped value.
        e = highlightExcessOf(v);
        v = clampUnit(v) * factor;
    };
    if (!excess) {
        forEachPixelIndex(width, height, [&](std::int64_t i) {
            image[i] = {clampUnit(image[i].r) * factor, clampUnit(image[i].g) * factor, clampUnit(image[i].b) * factor};
        });
        return;
    }
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        split(image[i].r, excess[i].r);
        split(image[i].g, excess[i].g);
        split(image[i].b, excess[i].b);
    });
}

void mergeHighlightExcessOf(PixelRGB<float>* image, const PixelRGB<float>* unsplit, int width, int height,
                            float factor) {
    const float inverse = 1.0f / factor;
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        image[i].r = inverse * image[i].r + highlightExcessOf(unsplit[i].r);
        image[i].g = inverse * image[i].g + highlightExcessOf(unsplit[i].g);
        image[i].b = inverse * image[i].b + highlightExcessOf(unsplit[i].b);
    });
}

void mergeHighlightExcess(PixelRGB<float>* image, const PixelRGB<float>* excess, int width, int height, float factor) {
    const float inverse = 1.0f / factor;
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        image[i].r = inverse * image[i].r + excess[i].r;
        image[i].g = inverse * image[i].g + excess[i].g;
        image[i].b = inverse * image[i].b + excess[i].b;
    });
}

void HighlightExcessRows::split(PixelRGB<float>* image, int width, int height, float factor) {
    // Drops the rows of an earlier split, so the object can be reused and an empty image leaves
    // nothing held.
    rows_.clear();
    if (width <= 0 || height <= 0) return;
    // Sized before the loop, so each row writes only its own slot; a null slot marks a row without
    // excess.
    rows_.resize(static_cast<std::size_t>(height));
    forEachRow(height, [&](int y) {
        PixelRGB<float>* row = image + static_cast<std::ptrdiff_t>(y) * width;
        const float* v = &row[0].r;
        // Reads the row as 3 * width consecutive floats, which relies on packed pixels; NaN
        // compares false, matching its excess of 0.
        const bool any = std::any_of(v, v + 3 * static_cast<std::ptrdiff_t>(width), [](float c) { return c > 1.0f; });
        if (!any) {
            for (int x = 0; x < width; ++x)
                row[x] = {clampUnit(row[x].r) * factor, clampUnit(row[x].g) * factor, clampUnit(row[x].b) * factor};
            return;
        }
        auto excess = std::make_unique<PixelRGB<float>[]>(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            excess[x] = {highlightExcessOf(row[x].r), highlightExcessOf(row[x].g), highlightExcessOf(row[x].b)};
            row[x] = {clampUnit(row[x].r) * factor, clampUnit(row[x].g) * factor, clampUnit(row[x].b) * factor};
        }
        rows_[static_cast<std::size_t>(y)] = std::move(excess);
    });
}

void HighlightExcessRows::merge(PixelRGB<float>* image, int width, int height, float factor) const {
    // Without a split of the same height before it, merge leaves the image untouched. The width
    // must be the one given to split, as the held rows have that length.
    if (width <= 0 || height <= 0 || rows_.size() != static_cast<std::size_t>(height)) return;
    const float inverse = 1.0f / factor;
    forEachRow(height, [&](int y) {
        PixelRGB<float>* row = image + static_cast<std::ptrdiff_t>(y) * width;
        const PixelRGB<float>* excess = rows_[static_cast<std::size_t>(y)].get();
        // A row without excess still adds 0, so -0 comes back as +0 as with a plane.
        for (int x = 0; x < width; ++x) {
            const PixelRGB<float> e = excess ? excess[x] : PixelRGB<float>(0.0f);
            row[x].r = inverse * row[x].r + e.r;
            row[x].g = inverse * row[x].g + e.g;
            row[x].b = inverse * row[x].b + e.b;
        }
    });
}

int HighlightExcessRows::heldRows() const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const auto& row) { return row != nullptr; }));
}

}  // namespace vusk
