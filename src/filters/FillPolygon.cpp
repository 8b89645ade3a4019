/*
 * Rasterises a polygon into a packed row-major image, one row at a time. For each row the template
 * gathers where the outline crosses it, sorts those x values and fills between successive pairs,
 * clipped to the image width. The public overloads differ only in pixel type and in how the colour
 * arrives.
 */
#include "filters/FillPolygon.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace vusk {
namespace {

// Products are formed in 128 bits so that far-off vertices cannot overflow
// (two differences of 32-bit values need 66 bits); within 32-bit range the
// crossings are those of 32-bit arithmetic.
int crossingAt(const _Point<int>& a, const _Point<int>& b, int y) {
    // The caller's straddle test guarantees a.y != b.y, so the divisor is never zero. The division
    // truncates: from (0, 0) to (10, 4), row 1 gives 10 / 4 = 2.
    const __int128 x = a.x + (static_cast<__int128>(y) - a.y) * (static_cast<__int128>(b.x) - a.x) /
                                 (static_cast<__int128>(b.y) - a.y);
    return static_cast<int>(std::clamp<__int128>(x, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Gnome sort: the handful of crossings of one row are nearly always in order.
void sortCrossings(std::vector<int>& xs, int count) {
    int pos = 0;
    while (pos < count - 1) {
        if (xs[pos] > xs[pos + 1]) {
            std::swap(xs[pos], xs[pos + 1]);
            if (pos > 0) --pos;
        } else {
            ++pos;
        }
    }
}

template <typename Pixel>
void fillPolygonImpl(Pixel* image, int width, int height, const _Point<int>* vertices, int count, const Pixel& value) {
    if (image == nullptr || vertices == nullptr || count <= 0 || width <= 0) return;
    // An edge crosses a row at most once, so count entries suffice for any row.
    std::vector<int> crossings(static_cast<std::size_t>(count));
    for (int y = 0; y < height; ++y) {
        int found = 0;
        for (int i = 0, j = count - 1; i < count; j = i++) {
            const _Point<int>& vi = vertices[i];
            const _Point<int>& vj = vertices[j];
            // The smaller-y end is excluded and the larger included, so a vertex the outline
            // passes through counts once, horizontal edges never count, and crossings come out
            // even. A square with y from 0 to 4 paints rows 1 to 4.
            if ((vi.y < y && vj.y >= y) || (vj.y < y && vi.y >= y)) crossings[found++] = crossingAt(vi, vj, y);
        }
        sortCrossings(crossings, found);
        Pixel* row = image + static_cast<std::size_t>(y) * width;
        for (int p = 0; p + 1 < found; p += 2) {
            int left = crossings[p];
            int right = crossings[p + 1];
            // Crossings ascend, so later pairs lie beyond the right border too.
            if (left >= width) break;
            if (right <= 0) continue;
            left = std::max(left, 0);
            right = std::min(right, width);
            std::fill(row + left, row + right, value);
        }
    }
}

}  // namespace

void fillPolygon(float* image, int width, int height, const _Point<int>* vertices, int count, float value) {
    fillPolygonImpl(image, width, height, vertices, count, value);
}

void fillPolygon(PixelARGB<float>* image, int width, int height, const _Point<int>* vertices, int count,
                 const PixelARGB<float>& value) {
    fillPolygonImpl(image, width, height, vertices, count, value);
}

void fillPolygon(PixelARGB<float>* image, int width, int height, const _Point<int>* vertices, int count,
                 const float* value) {
    static_assert(sizeof(PixelARGB<float>) == 4 * sizeof(float), "a four-float pixel");
    // Read before any argument check, so value must hold four floats even when nothing gets
    // painted.
    const PixelARGB<float> pixel(value[0], value[1], value[2], value[3]);
    fillPolygonImpl(image, width, height, vertices, count, pixel);
}

}  // namespace vusk
