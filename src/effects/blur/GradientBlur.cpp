/*
 * Blurs a picture with a box size that varies per pixel, by three successive box means read from
 * summed-area tables. process() has the column limits of the rows filled in once, then asks the
 * last pass for the whole height. produce() works backwards from there: extendTable() requests
 * rows of the pass before, and blurBand() turns table rows into output. The subclasses supply the
 * geometry, and their row limits and distance() must describe the same shape. The passes share one
 * Stream whose rings keep only recent rows, so rows are made and read from top to bottom.
 */
#include "effects/blur/GradientBlur.h"

#include <tbb/blocked_range.h>
#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "color/SCurve.h"
#include "core/MemoryManager.h"
#include "effects/detail/BlurFamily.h"
#include "filters/BoxFilter.h"
#include "filters/MirroredSummedArea.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

using Px = PixelRGB<float>;

inline int clampTo(std::int64_t v, int hi) {
    return static_cast<int>(std::min<std::int64_t>(hi, std::max<std::int64_t>(v, 0)));
}

// A float truncated into a range that 64-bit sums cannot leave: a line near
// 90 degrees meets the side edges billions of pixels away.
inline std::int64_t truncWide(float v) {
    constexpr float kLimit = 1.0e15f;
    // NaN is the one value unequal to itself; it becomes 0, since casting it to an integer is
    // undefined.
    if (!(v == v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -kLimit, kLimit));
}

// What blurPass writes on top of the box mean: the highlight map's value
// and strength, and the fade gain.
struct PassAux {
    float fade;
    float m;
    float h;
};

// m is the averaged darkness around the pixel, so bright surroundings give a stronger lift. With a
// brightest channel of 0.9, m = 0.25 and h = 0.4, each channel gains 0.65 * 0.4 = 0.26. Without a
// map m is 0 and nothing is added.
inline void addHighlight(Px& p, float m, float h) {
    if (!(m > FLT_MIN)) return;
    const float e = std::min(std::max(std::max({p.r, p.g, p.b}) - m, 0.0f), 1.0f) * h;
    p.r += e;
    p.g += e;
    p.b += e;
}

inline void applyFade(Px& p, float f) {
    p.r = applySCurveGain(p.r, f, 0.9f, 0.5f);
    p.g = applySCurveGain(p.g, f, 0.9f, 0.5f);
    p.b = applySCurveGain(p.b, f, 0.9f, 0.5f);
}

}  // namespace

GradientBlur::GradientBlur(const PixelRGB<float>* source, PixelRGB<float>* destination, GradientBlurSettings settings)
    : s_(settings), src_(source), dst_(destination) {
    // The inner radius is made non-negative before the outer one is compared with it, so the
    // transition band is at least one pixel wide and blurBand() can divide by its width. A side of
    // 100 limits maxRadius to 99; a side of 1 still gives 1.
    const int side = std::min(s_.width, s_.height);
    s_.maxRadius = std::max(1, std::min(s_.maxRadius, side - 1));
    s_.innerRadius = std::max(0, s_.innerRadius);
    if (s_.outerRadius <= s_.innerRadius) s_.outerRadius = s_.innerRadius + 1;
    s_.paddedHeight = s_.height + 1 + 2 * s_.maxRadius;
    s_.paddedWidth = s_.width + 1 + 2 * s_.maxRadius;
}

namespace {

using Sum = PixelRGB<double>;

// Rows of a picture-wide buffer of which only the last `capacity` are kept,
// each in the slot of its index modulo the capacity. A row asked for after
// it was overwritten is a fault of the schedule, never silently wrong data.
template <typename T>
class RowRing {
public:
    RowRing(std::size_t width, int capacity)
        : width_(width),
          capacity_(capacity),
          block_(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(capacity) * sizeof(T)),
          data_(block_.as<T>()),
          held_(static_cast<std::size_t>(capacity), -1) {}

    // The slot of row y, from now on holding it.
    T* take(int y) {
        // With a capacity of 293, row 300 displaces row 7. Since held_ is written here, rows are
        // taken before parallel workers call row() on them.
        const std::size_t slot = static_cast<std::size_t>(y % capacity_);
        held_[slot] = y;
        return data_ + slot * width_;
    }
    T* row(int y) const {
        const std::size_t slot = static_cast<std::size_t>(y % capacity_);
        if (held_[slot] != y) throw std::logic_error("gradient blur: a row was read after its slot was reused");
        return data_ + slot * width_;
    }

private:
    std::size_t width_;
    int capacity_;
    PoolBlock block_;
    T* data_;
    std::vector<int> held_;
};

}  // namespace

// One pass's rows of its mirrored summed-area table (table row q holds the
// sums of the padded rows above q; row 0 is zero) and of its output.
struct GradientBlur::Stream {
    struct Pass {
        Pass(std::size_t stride, int tableRows, std::size_t width, int outRows)
            : table(stride, tableRows), out(width, outRows) {}
        RowRing<Sum> table;
        RowRing<Px> out;
        int built = 0;
        int produced = 0;
    };
    std::array<std::unique_ptr<Pass>, 3> passes;
    const BlurRowRange* ranges = nullptr;
    const float* highlightMap = nullptr;
    // In place: the source's last maxRadius + 1 rows, which the first table
    // mirrors at its end after the last pass may have written them.
    std::vector<Px> tail;
    int tailFrom = 0;
    std::vector<Mark> marks;
    float opacity = 1.0f;

    // Row y of the picture pass `pass` blurs.
    const Px* input(const GradientBlur& blur, int pass, int y) const {
        if (pass > 0) return passes[static_cast<std::size_t>(pass) - 1]->out.row(y);
        if (!tail.empty() && y >= tailFrom)
            return tail.data() + static_cast<std::size_t>(y - tailFrom) * static_cast<std::size_t>(blur.s_.width);
        return blur.src_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(blur.s_.width);
    }
};

void GradientBlur::process(float opacity) {
    const int W = s_.width, H = s_.height, R = s_.maxRadius;
    // A side of one pixel has nothing to mirror a border from.
    if (W < 2 || H < 2) {
        processNarrow(opacity);
        return;
    }
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    std::vector<float> highlightMap;
    if (s_.highlights != 0.0f) {
        highlightMap.assign(n, 0.0f);
        // Reads the whole source, so it has to run before an in-place blur starts to overwrite it.
        buildHighlightMap(highlightMap.data());
    }
    // Limits of W mean a fully blurred row, [0, b0) being the whole width. fillRowRanges() skips
    // the rows its shape does not reach and relies on this start value.
    std::vector<BlurRowRange> ranges(static_cast<std::size_t>(H), BlurRowRange{W, W, W, W});
    fillRowRanges(ranges.data());

    const int h = std::min(bandRows_, H);
    const std::size_t stride = static_cast<std::size_t>(W) + 2 * static_cast<std::size_t>(R) + 1;
    // A band reads table rows [from, to + 2R]; a pass's output is read by the
    // next pass from the start of its band and by its table up to maxRadius
    // rows below the band, the last maxRadius rows again at the mirrored end.
    const int tableRows = std::min(H + 2 * R + 1, h + 2 * R + 1);
    // With H = 1000, R = 50 and bands of 192 rows there are 293 table rows and 294 output rows.
    // The last pass needs only h, because its rows are copied to the destination within their own
    // band.
    const int outRows = std::min(H, h + 2 * R + 2);
    Stream st;
    st.ranges = ranges.data();
    st.highlightMap = highlightMap.empty() ? nullptr : highlightMap.data();
    st.opacity = opacity;
    for (int pass = 0; pass < 3; ++pass)
        st.passes[static_cast<std::size_t>(pass)] =
            std::make_unique<Stream::Pass>(stride, tableRows, static_cast<std::size_t>(W), pass == 2 ? h : outRows);
    if (src_ == dst_) {
        st.tailFrom = std::max(0, H - 1 - R);
        st.tail.assign(src_ + static_cast<std::size_t>(st.tailFrom) * W, src_ + n);
    }
    if (showControlPoints_) {
        // While marks_ is set, markPoint() records squares instead of painting them; painted now,
        // they would be overwritten by the result or, in place, blurred as part of the source.
        marks_ = &st.marks;
        drawControlPoints();
        marks_ = nullptr;
    }
    produce(st, 2, H);
}

void GradientBlur::processNarrow(float opacity) {
    const int W = s_.width, H = s_.height;
    if (W <= 0 || H <= 0) return;
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    const bool mixes = opacity < 1.0f;
    std::vector<Px> kept;
    const Px* original = src_;
    if (src_ == dst_) {
        // Handles overwrite the shared pixels, so the mix needs a copy from before; without
        // handles source and result are equal and mixing changes nothing.
        if (mixes && showControlPoints_) {
            kept.assign(src_, src_ + n);
            original = kept.data();
        }
    } else {
        std::copy_n(src_, n, dst_);
    }
    if (showControlPoints_) drawControlPoints();
    if (mixes) mixWithInput(original, dst_, W, H, opacity);
}

void GradientBlur::buildHighlightMap(float* map) const {
    const int W = s_.width, H = s_.height;
    std::vector<float> dark(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    forEachPixelIndex(W, H, [&](std::int64_t i) {
        const Px& p = src_[i];
        dark[static_cast<std::size_t>(i)] =
            std::max({std::clamp(1.0f - p.r, 0.0f, 1.0f), std::clamp(1.0f - p.g, 0.0f, 1.0f),
                      std::clamp(1.0f - p.b, 0.0f, 1.0f)});
    });
    boxFilter(map, dark.data(), W, H, s_.minSide / 100);
}

void GradientBlur::produce(Stream& st, int pass, int rows) {
    const int H = s_.height, R = s_.maxRadius;
    rows = std::min(rows, H);
    Stream::Pass& p = *st.passes[static_cast<std::size_t>(pass)];
    while (p.produced < rows) {
        throwIfCanceled(status_);
        // No row before it is asked for: the next pass holds only its band
        // and the margin its table reads below it.
        const int from = p.produced, to = std::min(rows, from + bandRows_);
        // The table comes first because it makes the previous pass produce rows down to the lower
        // margin. The call after it then mostly finds its rows ready, but guarantees those
        // blurBand() copies from.
        extendTable(st, pass, to + 2 * R + 1);
        if (pass > 0) produce(st, pass - 1, to);
        for (int y = from; y < to; ++y) p.out.take(y);
        blurBand(st, pass, from, to);
        p.produced = to;
    }
}

void GradientBlur::extendTable(Stream& st, int pass, int rows) {
    const int W = s_.width, H = s_.height, R = s_.maxRadius;
    rows = std::min(rows, H + 2 * R + 1);
    Stream::Pass& p = *st.passes[static_cast<std::size_t>(pass)];
    const int from = p.built;
    if (rows <= from) return;
    if (pass > 0) {
        int needed = 0;
        // The largest index is searched for because mirroring at the bottom turns the indices
        // back: the last table row need not read the lowest picture row.
        for (int q = std::max(from, 1); q < rows; ++q) needed = std::max(needed, mirroredIndex(q - 1 - R, H) + 1);
        produce(st, pass - 1, needed);
    }
    const std::size_t stride = static_cast<std::size_t>(W) + 2 * static_cast<std::size_t>(R) + 1;
    // After the first band at most bandRows_ rows are new, fewer than the ring holds, so row from
    // - 1, on which the columns continue, is still there.
    for (int q = from; q < rows; ++q) p.table.take(q);
    // Each row first gets its running sum from left to right, independent of the others. Table row
    // q takes padded row q - 1: with R = 2, row 1 reads picture row -2, mirrored.
    tbb::parallel_for(tbb::blocked_range<int>(from, rows), [&](const tbb::blocked_range<int>& r) {
        for (int q = r.begin(); q < r.end(); ++q) {
            Sum* out = p.table.row(q);
            if (q == 0)
                std::fill_n(out, stride, Sum{0.0, 0.0, 0.0});
            else
                mirroredRowPrefix(st.input(*this, pass, mirroredIndex(q - 1 - R, H)), W, R, out);
        }
    });
    // The columns accumulate down the new rows, each on the row above it.
    const int first = std::max(from, 1);
    if (first < rows) {
        // Split by columns, since each row needs the finished one above it: a worker goes down all
        // new rows for its own columns. Column 0 stays as the prefix step left it.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(1, stride, 64),
                          [&](const tbb::blocked_range<std::size_t>& c) {
                              for (int q = first; q < rows; ++q) {
                                  const Sum* above = p.table.row(q - 1);
                                  Sum* out = p.table.row(q);
                                  for (std::size_t j = c.begin(); j < c.end(); ++j)
                                      out[j] = {out[j].r + above[j].r, out[j].g + above[j].g, out[j].b + above[j].b};
                              }
                          });
    }
    p.built = rows;
}

void GradientBlur::blurBand(Stream& st, int pass, int from, int to) {
    const int W = s_.width, R = s_.maxRadius;
    const double maxArea = static_cast<double>(2 * R + 1) * static_cast<double>(2 * R + 1);
    // The part of the transition where R * s is below 1, s being the half cosine computed per
    // pixel below: s reaches 1 / R where cos(pi * u) = 1 - 2 / R. R = 2 gives 0.5, R = 50 about
    // 0.09.
    const float t1 = R == 1 ? 1.0f : static_cast<float>(std::acos(1.0 - 2.0 / R) / std::numbers::pi);
    const bool first = pass == 0;
    const bool last = pass == 2;
    // Fade and highlights belong to the first pass alone; applied in each, they would take effect
    // three times.
    const bool fading = first && s_.fade != 1.0f;
    const bool lifting = first && (s_.fade == 1.0f || s_.highlights != 0.0f);
    const float A = static_cast<float>(s_.innerRadius);
    const float band = static_cast<float>(s_.outerRadius - s_.innerRadius);
    const float* highlightMap = first ? st.highlightMap : nullptr;
    const Stream::Pass& p = *st.passes[static_cast<std::size_t>(pass)];
    const std::size_t w = static_cast<std::size_t>(W);

    constexpr int kColumns = 512;
    tbb::parallel_for(tbb::blocked_range2d<int>(from, to, 1, 0, W, kColumns), [&](const tbb::blocked_range2d<int>& r) {
        throwIfCanceled(status_);
        const int c0 = r.cols().begin(), c1 = r.cols().end();
        // Table rows of the box of each half-size k around the row: above
        // its first row and at its last.
        std::vector<const Sum*> top(static_cast<std::size_t>(R) + 1), bottom(static_cast<std::size_t>(R) + 1);
        for (int y = r.rows().begin(); y < r.rows().end(); ++y) {
            // Looked up once per row, so a pixel only indexes by its box size. With R = 3, k = 1
            // and y = 10 these are table rows 12 and 15, whose difference covers picture rows 9 to
            // 11.
            for (int k = 1; k <= R; ++k) {
                top[static_cast<std::size_t>(k)] = p.table.row(y + R - k);
                bottom[static_cast<std::size_t>(k)] = p.table.row(y + R + k + 1);
            }
            const Px* in = st.input(*this, pass, y);
            const Px* original = src_ + static_cast<std::size_t>(y) * w;
            Px* out = p.out.row(y);
            // Columns in the sharp part are not blurred afterwards, so each pass hands them on
            // unchanged; the others are overwritten below.
            std::copy(in + c0, in + c1, out + c0);
            const auto F = [&](int x, int k, double area, const PassAux& aux) {
                const std::size_t kk = static_cast<std::size_t>(k);
                Px v = summedAreaBoxMean(top[kk], bottom[kk], static_cast<std::size_t>(x + R - k),
                                         static_cast<std::size_t>(x + R + k + 1), area);
                if (lifting) addHighlight(v, aux.m, aux.h);
                if (fading) applyFade(v, aux.fade);
                out[x] = v;
            };
            const float* mapRow = highlightMap ? highlightMap + static_cast<std::size_t>(y) * w : nullptr;
            const auto full = [&](int a, int b) {
                for (int x = std::max(a, c0); x < std::min(b, c1); ++x)
                    F(x, R, maxArea, PassAux{s_.fade, mapRow ? mapRow[x] : 0.0f, s_.highlights});
            };
            const auto transition = [&](int a, int b) {
                for (int x = std::max(a, c0); x < std::min(b, c1); ++x) {
                    // s rises along a half cosine, so the box size changes gently at both ends of
                    // the band. Subtracting the pass number makes later boxes smaller: R = 10 and
                    // u = 0.5 give s = 0.5 and k = 6, 5 and 4 in the three passes.
                    const float u = (distance(x, y) - A) / band;
                    const float c = std::cos(u * std::numbers::pi_v<float>);
                    const float s = 0.5f - 0.5f * c;
                    const int k = std::min(
                        std::max(static_cast<int>(static_cast<float>(R) * s + 1.0f - static_cast<float>(pass)), 1), R);
                    // The gain goes from 1 at c = 1 to s_.fade at c = -1, where it meets the value
                    // full() uses; a fade of 0.6 gives 0.8 halfway.
                    F(x, k, static_cast<double>(2 * k + 1) * static_cast<double>(2 * k + 1),
                      PassAux{0.5f * (c * (1.0f - s_.fade) + 1.0f + s_.fade), mapRow ? mapRow[x] : 0.0f,
                              s * s_.highlights});
                    if (u < t1) {
                        // Hides the step from no blur to a 3 x 3 box at the inner edge.
                        const float wt = u / t1;
                        const Px& o = original[x];
                        Px& d = out[x];
                        d = {o.r + (d.r - o.r) * wt, o.g + (d.g - o.g) * wt, o.b + (d.b - o.b) * wt};
                    }
                }
            };
            const BlurRowRange& rr = st.ranges[y];
            full(0, rr.b0);
            transition(rr.b0, rr.b1);
            transition(rr.b2, rr.b3);
            full(rr.b3, W);
            if (!last) continue;
            // No other pass reads these rows, so the handles stay unblurred but still follow the
            // opacity. For a mark outside the tile the end is raised to the start and the fill is
            // empty.
            for (const Mark& m : st.marks)
                if (y >= m[0] && y < m[1])
                    std::fill(out + std::max(m[2], c0), out + std::max(std::min(m[3], c1), std::max(m[2], c0)),
                              Px(1.0f));
            // In place this overwrites source row y. The earlier passes have used it by now, the
            // mirrored end reads its copy in tail, and the mix takes each source pixel before
            // replacing it.
            Px* dst = dst_ + static_cast<std::size_t>(y) * w;
            if (st.opacity < 1.0f) {
                const float a = st.opacity;
                for (int x = c0; x < c1; ++x) {
                    const Px o = out[x];
                    const Px& q = original[x];
                    dst[x] = {(o.r - q.r) * a + q.r, (o.g - q.g) * a + q.g, (o.b - q.b) * a + q.b};
                }
            } else {
                std::copy(out + c0, out + c1, dst + c0);
            }
        }
    });
}

void GradientBlur::markPoint(int x, int y) {
    const int d = s_.minSide / 400;
    if (d <= 0) return;
    const int W = s_.width, H = s_.height;
    // For a point far outside the image an end can fall below its start; the loops here and
    // blurBand() treat such a square as empty.
    const int y0 = std::max(y - d, 0), y1 = std::min(y + d, H);
    const int x0 = std::max(x - d, 0), x1 = std::min(x + d, W);
    if (marks_) {
        marks_->push_back(Mark{y0, y1, x0, x1});
        return;
    }
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) dst_[static_cast<std::size_t>(yy) * W + xx] = Px(1.0f);
}

float CircleGradientBlur::distance(int x, int y) const {
    const float dx = static_cast<float>(x - s_.centerX), dy = static_cast<float>(y - s_.centerY);
    return std::sqrt(dx * dx + dy * dy);
}

void CircleGradientBlur::fillRowRanges(BlurRowRange* table) const {
    const int W = s_.width;
    const std::int64_t A = s_.innerRadius, B = s_.outerRadius, cx = s_.centerX;
    for (int y = 0; y < s_.height; ++y) {
        const std::int64_t dy = static_cast<std::int64_t>(y) - s_.centerY;
        const std::int64_t o = B * B - dy * dy, i = A * A - dy * dy;
        if (o <= 0) continue;
        const auto so = static_cast<std::int64_t>(std::sqrt(static_cast<double>(o)));
        BlurRowRange& r = table[y];
        r.b0 = clampTo(cx - so, W);
        // The row crosses the ring but misses the disc, so there is one transition span and
        // nothing sharp. Radii 3 and 5 with dy = 4 give so = 3 and a span from cx - 3 to cx + 3.
        if (i <= 0) {
            r.b1 = r.b2 = r.b3 = clampTo(cx + so, W);
        } else {
            const auto si = static_cast<std::int64_t>(std::sqrt(static_cast<double>(i)));
            r.b1 = clampTo(cx - si, W);
            r.b2 = clampTo(cx + si, W);
            r.b3 = clampTo(cx + so, W);
        }
    }
}

void CircleGradientBlur::drawControlPoints() {
    const int cx = s_.centerX, cy = s_.centerY, A = s_.innerRadius, M = s_.markerRadius;
    markPoint(cx, cy);
    markPoint(cx + A, cy);
    markPoint(cx - A, cy);
    markPoint(cx + M, cy);
    markPoint(cx - M, cy);
    markPoint(cx, cy + A);
    markPoint(cx, cy - A);
    markPoint(cx, cy + M);
    markPoint(cx, cy - M);
}

// Distance at right angles to the line through the centre. At 45 degrees a pixel 10 columns beside
// the centre is about 7.07 away; at angle 0 only the row counts.
float LinearGradientBlur::distance(int x, int y) const {
    const float t = s_.angle;
    return std::fabs((static_cast<float>(x - s_.centerX) * std::tan(t) + static_cast<float>(s_.centerY - y)) *
                     std::cos(t));
}

void LinearGradientBlur::fillRowRanges(BlurRowRange* table) const {
    const int W = s_.width, H = s_.height;
    const float A = static_cast<float>(s_.innerRadius), B = static_cast<float>(s_.outerRadius);
    const float cx = static_cast<float>(s_.centerX), cy = static_cast<float>(s_.centerY);
    // Near horizontal the sine and tangent approach 0 and the divisions by them would blow up,
    // hence the separate case at the end.
    if (s_.angleDegrees >= 1.0f && s_.angleDegrees <= 179.0f) {
        const float t = s_.angle;
        const float tn = std::tan(t);
        const std::int64_t v = truncWide(std::fabs(B / std::cos(t)));
        // Measured along a row the band is wider than across it: at 45 degrees half-widths of 40
        // and 100 become 56 and 141.
        const std::int64_t aw = truncWide(A / std::sin(t)), bw = truncWide(B / std::sin(t));
        const float ct = 1.0f / tn;
        // Heights at which the line meets the left and right picture edges. Rows more than v above
        // or below the span between them miss the band over the full width and stay fully blurred.
        const std::int64_t yL = truncWide(cy - cx * tn), yR = truncWide((static_cast<float>(W) - cx) * tn + cy);
        const int from = clampTo(std::min(yL, yR) - v, H), to = clampTo(std::max(yL, yR) + v, H);
        const float offset = cx - ct * cy;
        for (int y = from; y < to; ++y) {
            const std::int64_t xc = truncWide(static_cast<float>(y) * ct + offset);
            table[y] = {clampTo(xc - bw, W), clampTo(xc - aw, W), clampTo(xc + aw, W), clampTo(xc + bw, W)};
        }
        return;
    }
    // Within a degree of horizontal: whole rows.
    const std::int64_t icy = s_.centerY, iA = s_.innerRadius, iB = s_.outerRadius;
    // Each loop changes only the limits that differ from W: b0 = 0 puts the whole row in the
    // transition, b0 = b1 = 0 makes it sharp.
    for (int y = clampTo(icy - iB, H); y < clampTo(icy - iA, H); ++y) table[y].b0 = 0;
    for (int y = clampTo(icy - iA, H); y < clampTo(icy + iA, H); ++y) table[y].b0 = table[y].b1 = 0;
    for (int y = clampTo(icy + iA, H); y < clampTo(icy + iB, H); ++y) table[y].b0 = 0;
}

void LinearGradientBlur::drawControlPoints() {
    const float t = s_.angle;
    const int cx = s_.centerX, cy = s_.centerY;
    const float A = static_cast<float>(s_.innerRadius), B = static_cast<float>(s_.outerRadius);
    const float M = static_cast<float>(s_.markerRadius);
    markPoint(cx, cy);
    const int p = static_cast<int>(std::fabs(std::cos(t) * A)), q = static_cast<int>(std::sin(t) * A);
    markPoint(cx + q, cy + p);
    markPoint(cx - q, cy - p);
    const int p2 = static_cast<int>(std::fabs(std::cos(t) * M)), q2 = static_cast<int>(std::sin(t) * B);
    markPoint(cx + q2, cy + p2);
    markPoint(cx - q2, cy - p2);
}

}  // namespace vusk
