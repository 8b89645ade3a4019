#include "effects/blur/ZoomBlur.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "filters/PixelLoops.h"

namespace vusk {

namespace {

using Px = PixelRGB<float>;

inline int clampIndex(int v, int last) { return std::min(std::max(v, 0), last); }

// Truncation toward zero of a sample position, kept inside int range.
inline int truncPos(float v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f));
}

// Every ray has a stamp, its place in the order of the loops and of the
// starts along each loop. A pixel keeps the value of the ray with the highest
// stamp that reaches it; 0 marks a pixel no ray has reached yet, 1 the sharp
// disc. Where the rays start and which pixels they reach depend on the
// geometry alone, so one thread traces them loop by loop first, leaving in
// each pixel the stamp of the ray that keeps it; then every ray is blurred at
// once, each writing only the pixels that carry its stamp.
// The loops toward the top and bottom edges hold each pixel at most once,
// and so do those toward the sides: two stamps a pixel at most, which fit in
// 32 bits for the 2^31 pixels an image may have.
using Stamp = std::uint32_t;
constexpr Stamp kUnreached = 0;
constexpr Stamp kSharpDisc = 1;
constexpr Stamp kFirstRay = 2;

struct ZoomRun {
    const GradientBlurSettings& s;
    const ZoomBlur& blur;
    const Px* src;
    Px* dst;
    Stamp* stamps;

    std::size_t sampleAt(float pos, float cs, float sn, float round) const {
        const int x = clampIndex(truncPos(pos * cs + static_cast<float>(s.centerX) + round), s.width - 1);
        const int y = clampIndex(truncPos(pos * sn + static_cast<float>(s.centerY) + round), s.height - 1);
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x);
    }

    std::size_t indexOf(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x);
    }

    // A ray may reach a pixel twice; its later sample wins. Only the ray
    // that keeps a pixel writes it.
    void write(std::size_t i, const Px& v, Stamp stamp) const {
        if (stamps[i] == stamp) dst[i] = v;
    }

    // The ray from the centre through (x, y): its start and end along the
    // ray, its direction, and the nearest crossing of the image's edges.
    struct Ray {
        float d0, d1, sn, cs, c1;
    };

    Ray rayThrough(int x, int y) const {
        const int dx = x - s.centerX, dy = y - s.centerY;
        const float phi = std::atan2(static_cast<float>(dy), static_cast<float>(dx));
        float sn = std::sin(phi), cs = std::cos(phi);
        constexpr float inf = std::numeric_limits<float>::infinity();
        float tTop, tRight, tLeft, tBottom;
        if (dx == 0) {
            cs = 0.0f;
            tRight = -inf;
            tLeft = inf;
        } else {
            tRight = static_cast<float>(s.width - s.centerX - 1) * (1.0f / cs);
            tLeft = static_cast<float>(-s.centerX) * (1.0f / cs);
        }
        if (dy == 0) {
            sn = 0.0f;
            tTop = -inf;
            tBottom = inf;
        } else {
            tTop = static_cast<float>(-s.centerY) * (1.0f / sn);
            tBottom = static_cast<float>(s.height - s.centerY - 1) * (1.0f / sn);
        }
        std::array<float, 4> c{tTop, tRight, tLeft, tBottom};
        std::sort(c.begin(), c.end());
        const float d0 = std::sqrt(static_cast<float>(dx) * static_cast<float>(dx) +
                                   static_cast<float>(dy) * static_cast<float>(dy));
        return {d0, c[2], sn, cs, c[1]};
    }

    // The pixels the ray writes, in its order; none when it is too short.
    void raySamples(const Ray& ray, std::vector<std::size_t>& samples) const {
        samples.clear();
        if (!(ray.d1 - ray.d0 > 1.0f)) return;
        for (int j = 0;; ++j) {
            const float pos = ray.d0 + static_cast<float>(j);
            if (!(pos < ray.d1)) break;
            samples.push_back(sampleAt(pos, ray.cs, ray.sn, 0.5f));
        }
    }

    // Claims for the ray every pixel it reaches that no later ray has.
    void traceRay(int x, int y, Stamp stamp, std::vector<std::size_t>& samples) const {
        raySamples(rayThrough(x, y), samples);
        for (const std::size_t i : samples) stamps[i] = std::max(stamps[i], stamp);
    }

    void blurRay(int startX, int startY, Stamp stamp) const {
        const Ray ray = rayThrough(startX, startY);
        thread_local std::vector<std::size_t> samples;
        thread_local std::vector<Px> prefix;
        raySamples(ray, samples);
        if (samples.empty()) return;
        const float d0 = ray.d0, d1 = ray.d1, sn = ray.sn, cs = ray.cs, c1 = ray.c1;
        const int R = s.maxRadius;
        const float B = static_cast<float>(s.outerRadius);
        int K = R;
        if (d1<B&& static_cast<float>(R) + d0> d1) K = blur.zoomRadius(d1);

        const int n = static_cast<int>(samples.size());
        const float dEnd = std::min(d1, std::max(B, d0));
        const auto half = [&](int i) {
            const float pos = d0 + static_cast<float>(i);
            return pos < dEnd ? blur.zoomRadius(pos) : R;
        };
        const auto accumulate = [&](std::size_t entry, std::size_t pixel) {
            const Px& a = prefix[entry - 1];
            const Px& p = src[pixel];
            prefix[entry] = {a.r + p.r, a.g + p.g, a.b + p.b};
        };

        if (n >= K + 1) {
            prefix.assign(static_cast<std::size_t>(n + 1 + 2 * K), Px(0.0f));
            const int lastX = s.width - 1, lastY = s.height - 1;
            for (int b = 0; b < K; ++b) {
                // Before the start, mirrored into the image; these may lie
                // behind the centre.
                const float pos = d0 - static_cast<float>(K - b);
                int x = truncPos(pos * cs + static_cast<float>(s.centerX));
                int y = truncPos(pos * sn + static_cast<float>(s.centerY));
                x = clampIndex(2 * clampIndex(x, lastX) - x, lastX);
                y = clampIndex(2 * clampIndex(y, lastY) - y, lastY);
                accumulate(
                    static_cast<std::size_t>(b + 1),
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x));
            }
            for (int i = 0; i < n; ++i) accumulate(static_cast<std::size_t>(K + 1 + i), samples[i]);
            for (int b = 0; b < K; ++b) accumulate(static_cast<std::size_t>(K + n + 1 + b), samples[n - 2 - b]);
            for (int i = 0; i < n; ++i) {
                const int k = half(i);
                const Px& hi = prefix[static_cast<std::size_t>(i + k + 1 + K)];
                const Px& lo = prefix[static_cast<std::size_t>(i - k + K)];
                const float q = 1.0f / static_cast<float>(2 * k + 1);
                write(samples[i], {(hi.r - lo.r) * q, (hi.g - lo.g) * q, (hi.b - lo.b) * q}, stamp);
            }
            return;
        }

        const int k0 = d0 < B ? blur.zoomRadius(d0) : K;
        const float start = std::max(d0 - static_cast<float>(k0), c1);
        int before = 0;
        for (;; ++before) {
            const float pos = start + static_cast<float>(before);
            if (!(pos < d0)) break;
        }
        const int m = 1 + before;
        prefix.assign(static_cast<std::size_t>(m + 2 * n), Px(0.0f));
        for (int b = 0; b < before; ++b)
            accumulate(static_cast<std::size_t>(b + 1), sampleAt(start + static_cast<float>(b), cs, sn, 0.5f));
        for (int i = 0; i < n; ++i) accumulate(static_cast<std::size_t>(m + i), samples[i]);
        for (int b = 0; b < n; ++b) accumulate(static_cast<std::size_t>(m + n + b), samples[n - 1 - b]);
        for (int i = 0; i < n; ++i) {
            const int k = half(i);
            const int hiAt = std::min(m + i + k, m + 2 * n - 1), loAt = std::max(m - 1 + i - k, 1);
            const Px& hi = prefix[static_cast<std::size_t>(hiAt)];
            const Px& lo = prefix[static_cast<std::size_t>(loAt)];
            const float q = 1.0f / static_cast<float>(hiAt - loAt);
            write(samples[i], {(hi.r - lo.r) * q, (hi.g - lo.g) * q, (hi.b - lo.b) * q}, stamp);
        }
    }
};

struct StartedRay {
    int x, y;
    Stamp stamp;
};

// The rays of one loop, starting at positions [from, to) of one line (pixelAt
// gives a position's x and y), stamped in order from next on. A ray starts
// where no earlier loop has reached: that is decided for the whole loop
// before any of its rays is traced.
template <typename PixelAt>
void traceLoop(const ZoomRun& run, std::int64_t from, std::int64_t to, Stamp& next, std::vector<char>& starts,
               std::vector<std::size_t>& samples, std::vector<StartedRay>& rays, PixelAt pixelAt) {
    if (from >= to) return;
    starts.resize(static_cast<std::size_t>(to - from));
    for (std::int64_t v = from; v < to; ++v) {
        const std::array<int, 2> p = pixelAt(static_cast<int>(v));
        starts[static_cast<std::size_t>(v - from)] = run.stamps[run.indexOf(p[0], p[1])] == kUnreached ? 1 : 0;
    }
    const Stamp first = next;
    for (std::int64_t v = from; v < to; ++v) {
        if (starts[static_cast<std::size_t>(v - from)] == 0) continue;
        const std::array<int, 2> p = pixelAt(static_cast<int>(v));
        const Stamp stamp = first + static_cast<Stamp>(v - from);
        run.traceRay(p[0], p[1], stamp, samples);
        rays.push_back({p[0], p[1], stamp});
    }
    next = first + static_cast<Stamp>(to - from);
}

}  // namespace

int ZoomBlur::zoomRadius(float d) const {
    const float t = (d - static_cast<float>(s_.innerRadius)) / static_cast<float>(s_.outerRadius - s_.innerRadius);
    const float s = 0.5f - 0.5f * std::cos(t * std::numbers::pi_v<float>);
    const float r = static_cast<float>(s_.maxRadius) * s * t * t + 1.0f;
    const int k = r < 1.0f ? 1 : static_cast<int>(std::min(r, 1.0e9f));
    return std::min(std::max(k, 1), s_.maxRadius);
}

void ZoomBlur::process() {
    const int W = s_.width, H = s_.height;
    if (W <= 0 || H <= 0) return;
    const std::size_t count = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    // Cleared on every core: its pages are touched first there too.
    auto stamps = std::make_unique_for_overwrite<Stamp[]>(count);
    forEachPixelRun(W, H, [&](std::int64_t begin, std::int64_t end) {
        std::fill(stamps.get() + begin, stamps.get() + end, kUnreached);
    });

    const std::int64_t cx = s_.centerX, cy = s_.centerY, A = s_.innerRadius;
    const auto clampW = [&](std::int64_t v) { return std::min<std::int64_t>(W, std::max<std::int64_t>(v, 0)); };
    const auto clampH = [&](std::int64_t v) { return std::min<std::int64_t>(H, std::max<std::int64_t>(v, 0)); };
    for (std::int64_t y = clampH(cy - A); y < clampH(cy + A); ++y) {
        const std::int64_t dy = y - cy;
        const auto si = static_cast<std::int64_t>(std::sqrt(static_cast<double>(A * A - dy * dy)));
        for (std::int64_t x = clampW(cx - si); x < clampW(cx + si); ++x)
            stamps[static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)] = kSharpDisc;
    }

    const ZoomRun run{s_, *this, src_, dst_, stamps.get()};
    Stamp next = kFirstRay;
    std::vector<char> starts;
    std::vector<std::size_t> samples;
    std::vector<StartedRay> rays;
    // A stop is seen before every line of rays while they are traced, and
    // between batches of rays while they are blurred.
    const float a = static_cast<float>(A) * 0.707107f;
    const float fx = static_cast<float>(cx), fy = static_cast<float>(cy);
    if (fy > a) {
        for (std::int64_t j = cy - std::min<std::int64_t>(cy - 1, H - 1); j <= cy; ++j) {
            throwIfCanceled(status_);
            const int y = static_cast<int>(cy - j);
            traceLoop(run, std::max<std::int64_t>(cx - j, 0), std::min<std::int64_t>(cx + j + 1, W), next, starts,
                      samples, rays, [y](int x) {
                          return std::array<int, 2>{x, y};
                      });
        }
    }
    if (fy < static_cast<float>(H) - a) {
        for (std::int64_t j = std::max<std::int64_t>(cy + 1, 0) - cy; j <= H - cy - 1; ++j) {
            throwIfCanceled(status_);
            const int y = static_cast<int>(cy + j);
            traceLoop(run, std::max<std::int64_t>(cx - j, 0), std::min<std::int64_t>(cx + j + 1, W), next, starts,
                      samples, rays, [y](int x) {
                          return std::array<int, 2>{x, y};
                      });
        }
    }
    if (fx > a) {
        for (std::int64_t j = cx - std::min<std::int64_t>(cx - 1, W - 1); j <= cx; ++j) {
            throwIfCanceled(status_);
            const int x = static_cast<int>(cx - j);
            traceLoop(run, std::max<std::int64_t>(cy - j, 0), std::min<std::int64_t>(cy + j + 1, H), next, starts,
                      samples, rays, [x](int y) {
                          return std::array<int, 2>{x, y};
                      });
        }
    }
    if (fx < static_cast<float>(W) - a) {
        for (std::int64_t j = std::max<std::int64_t>(cx + 1, 0) - cx; j <= W - cx - 1; ++j) {
            throwIfCanceled(status_);
            const int x = static_cast<int>(cx + j);
            traceLoop(run, std::max<std::int64_t>(cy - j, 0), std::min<std::int64_t>(cy + j + 1, H), next, starts,
                      samples, rays, [x](int y) {
                          return std::array<int, 2>{x, y};
                      });
        }
    }
    constexpr std::size_t kBatch = 4096;
    for (std::size_t from = 0; from < rays.size(); from += kBatch) {
        throwIfCanceled(status_);
        const std::size_t to = std::min(rays.size(), from + kBatch);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(from, to), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i < r.end(); ++i) run.blurRay(rays[i].x, rays[i].y, rays[i].stamp);
        });
    }
    if (showControlPoints()) drawControlPoints();
}

}  // namespace vusk
