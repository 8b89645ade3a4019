/*
 * Warps eye and face regions by inverse mapping: for each output pixel it works out where to fetch
 * from, samples a copy of the region there and writes the result at the pixel's own place in the
 * destination. Pixels outside the regions, and those slimFaces passes over, are not written, so
 * the destination must already hold the picture. Regions are handled one after another; when
 * source and destination are one image, a later eye or face starts from the earlier one's result.
 */
#include "effects/face/FaceWarps.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "filters/NormalisedSamplers.h"

namespace vusk {

namespace {

// The grown eye region: s = w (a + 1) rows above and below, 1.5 s columns
// left and right.
constexpr float kEyeColumnsPerRow = 1.5f;
// The slimming region reaches below the face by area + 0.1 of its height.
constexpr float kSlimExtraDepth = 0.1f;
// The smallest regions whose sampling and profiles are defined.
constexpr int kSmallestEyeSide = 2;
// slimFaces divides by W / 2 - 1 and by H - 1. A width of 4 gives 2 - 1 = 1, while 3 would give 0;
// a height of 2 gives 1, while 1 would give 0.
constexpr int kSmallestSlimWidth = 4;
constexpr int kSmallestSlimHeight = 2;

struct Region {
    int x, y, w, h;
};

// r clipped to the image; w or h not above 0 when nothing is left.
Region clipToImage(int x, int y, int w, int h, int width, int height) {
    // For x = -10, w = 50 in an image 640 wide, left is 0 and the width 40. At x = 700 the width
    // comes out as 640 - 700 = -60, which the callers' minimum-size tests reject.
    const int left = std::max(x, 0), top = std::max(y, 0);
    return {left, top, std::min(x + w, width) - left, std::min(y + h, height) - top};
}

std::shared_ptr<_ImageData<PixelRGB<float>>> copyRegion(const _ImageData<PixelRGB<float>>& image, const Region& r) {
    return image.copy({r.x, r.y, r.w, r.h});
}

// The vertical profile: 0 at the top and bottom, about 0.689 near 0.70.
float slimProfileDown(float t) {
    // t must lie in 0 to 1: above 1 the base 1 - t turns negative, and std::pow with the exponent
    // 2.2 then returns NaN. slimFaces clamps for this reason.
    return 2.0f * std::pow(t, 4.0f) * std::pow(1.0f - t, 2.2f) * (t + 0.6f) * (t + 0.6f) * 12.0f;
}
// The horizontal profile: 0 on the centre line and the sides, about 0.729 near 0.77.
float slimProfileAcross(float t) { return 2.0f * std::pow(t, 2.2f) * (1.0f - t) * (t + 0.6f) * (t + 0.6f) * 1.5f; }

}  // namespace

void enlargeEyes(const FaceRecord& face, FaceSource source, FaceImage destination, float a) {
    const int W = source->width(), H = source->height();
    for (const _Rect<int>& E : face.eyeRects) {
        // An eye 40 wide with a = 0.25 gives s = 50 and u = 75, so a 40 x 40 square grows to 190 x
        // 140 before clipping.
        const int s = static_cast<int>(std::round(static_cast<float>(E.width) * (a + 1.0f)));
        const int u = static_cast<int>(kEyeColumnsPerRow * static_cast<float>(s));
        const Region C = clipToImage(E.x - u, E.y - s, E.width + 2 * u, E.height + 2 * s, W, H);
        if (C.w < kSmallestEyeSide || C.h < kSmallestEyeSide) continue;
        const auto P = copyRegion(*source, C);
        if (!P) continue;
        const int cw = C.w, ch = C.h;
        const float cx = 0.5f * static_cast<float>(cw), cy = 0.5f * static_cast<float>(ch), R = cy;
        const PixelRGB<float>* p = P->data();
        PixelRGB<float>* out = destination->data();
        // Rows can run in parallel without locks: each task writes its own rows and reads the
        // copy, which nobody changes.
        tbb::parallel_for(tbb::blocked_range<int>(0, ch), [&](const tbb::blocked_range<int>& rows) {
            for (int y = rows.begin(); y != rows.end(); ++y)
                for (int x = 0; x < cw; ++x) {
                    const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
                    // Halving dx makes the falloff an ellipse twice as wide as it is high. The
                    // horizontal pull ends at rho = R / 2, the vertical one at rho = R.
                    const float rho = std::sqrt(0.25f * dx * dx + dy * dy);
                    const float t1 = std::clamp(rho / (0.5f * R), 0.0f, 1.0f), t2 = std::clamp(rho / R, 0.0f, 1.0f);
                    // The factor is 1 - a at the centre and 1 once t1 is 1. With a = 0.25, R = 70,
                    // dx = 14 and dy = 0, rho is 7 and t1 is 0.2, so the factor is 0.76 and the
                    // pixel fetches from 10.64 columns off the centre.
                    const float sx = ((t1 * t1 - 1.0f) * a + 1.0f) * dx + cx;
                    const float sy = ((t2 * t2 - 1.0f) * a + 1.0f) * dy + cy;
                    out[static_cast<std::int64_t>(C.y + y) * W + C.x + x] =
                        sampleBilinearClamped(sx / static_cast<float>(cw), sy / static_cast<float>(ch), cw, ch, p, 0);
                }
        });
    }
}

void slimFaces(FaceSource source, FaceImage destination, const FaceList& faces, float a, float k) {
    const int width = source->width(), height = source->height();
    for (const FaceRecord& face : faces) {
        const _Rect<int>& r = face.faceRect;
        const float c = std::cos(face.getAngle()), s = std::sin(face.getAngle());
        const float h = static_cast<float>(r.height);
        // A face 200 high with k = 0.2 gives grownH = 200 + 60 = 260, moved up by 52: the region
        // starts 52 rows above the rectangle and ends 8 below it.
        const int grownH = static_cast<int>(h + std::round(h * (k + kSlimExtraDepth)));
        const int grownY = static_cast<int>(static_cast<float>(r.y) - std::round(static_cast<float>(grownH) * k));
        const Region region = clipToImage(r.x, grownY, r.width, grownH, width, height);
        if (region.w < kSmallestSlimWidth || region.h < kSmallestSlimHeight) continue;
        const auto C = copyRegion(*source, region);
        if (!C) continue;
        const int W = region.w, H = region.h;
        const float hw = static_cast<float>(W / 2), hh = static_cast<float>(H / 2);
        const float lastX = static_cast<float>(W - 1), lastY = static_cast<float>(H - 1);
        const PixelRGB<float>* copy = C->data();
        PixelRGB<float>* out = destination->data();
        for (int j = 0; j < H; ++j)
            for (int i = 0; i < W; ++i) {
                const float dx = static_cast<float>(i) - hw, dy = static_cast<float>(j) - hh;
                // Turns the pixel about the region's centre into the face's own axes, where u runs
                // across the face and v down it. X and Y below undo the same turn, so both must
                // use the same angle and centre.
                float u = dx * c + dy * s + hw;
                const float v = -dx * s + dy * c + hh;
                if (u < 0.0f || u > lastX || v < 0.0f || v > lastY) continue;
                // 0 on the centre line, 1 at either side. For W = 100, hw is 50 and the last
                // column 99, so the right half spans 49 and needs the divisor hw - 1; for odd
                // widths the clamp catches the excess.
                const float tx = std::clamp(u > hw ? (u - hw) / (hw - 1.0f) : 1.0f - u / hw, 0.0f, 1.0f);
                const float ty = std::clamp(v * (1.0f / lastY), 0.0f, 1.0f);
                const float weight = slimProfileAcross(tx) * slimProfileDown(ty);
                // No pull: the pixel would fetch itself, so it keeps its value exactly.
                if (a * weight == 0.0f) continue;
                // Fetching from nearer the edge moves the picture toward the centre line. With W =
                // 100, a = 0.5, u = 25 and ty = 0.7, weight is about 0.27 and u becomes about
                // 21.6. The shift scales with the distance to the edge, so u cannot cross it.
                if (u < hw)
                    u -= a * u * weight;
                else if (u > hw)
                    u += a * (lastX - u) * weight;
                const float X = (u - hw) * c - (v - hh) * s + hw;
                const float Y = (u - hw) * s + (v - hh) * c + hh;
                if (X < 0.0f || X >= static_cast<float>(W) || Y < 0.0f || Y >= static_cast<float>(H)) continue;
                out[static_cast<std::int64_t>(region.y + j) * width + region.x + i] =
                    sampleBilinearClamped(X / lastX, Y * (1.0f / lastY), W, H, copy, 1);
            }
    }
}

}  // namespace vusk
