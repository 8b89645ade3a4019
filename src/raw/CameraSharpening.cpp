/*
 * Applies a camera profile's structure and sharpening values to a developed image.
 * applyCameraSharpening maps the profile's values to stage parameters and runs each stage through
 * a temporary buffer, because a stage needs its source intact while it writes the destination.
 * Structure comes first, so the sharpening works on its result. Both stages first fill the
 * destination with a smoothed image and then overwrite it pixel by pixel with the final values.
 */
#include "raw/CameraSharpening.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "filters/EdgeMask.h"
#include "filters/FilterBuffers.h"
#include "filters/GaussianApprox.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"

namespace vusk {

namespace {

// Stands in for a radius, eps or mask the profile leaves out. The levels have no default, as a
// missing level switches its stage off.
constexpr float kDefaultValue = 0.5f;
// Radius of the structure base per unit of radius and width.
constexpr float kStructureRadiusPerWidth = 2.0f * 0.0050973454f;
// Weight of the halo damping and of the logarithmic detail pull.
constexpr float kHaloControl = 0.4f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Runs stage from the image into a temporary copy and copies the result back.
template <typename Stage>
void replaceThrough(_ImageData<PixelRGB<float>>& image, Stage stage) {
    const std::size_t n = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
    FilterBuffer<PixelRGB<float>> tmp(n);
    stage(image.data(), tmp.get());
    forEachPixelRun(image.width(), image.height(), [&](std::int64_t begin, std::int64_t end) {
        std::copy(tmp.get() + begin, tmp.get() + end, image.data() + begin);
    });
}

}  // namespace

void applyCameraSharpening(std::shared_ptr<_ImageData<PixelRGB<float>>> image,
                           std::shared_ptr<CamerasProfiles::profile_t> profile) {
    if (!image || !profile || image->width() <= 0 || image->height() <= 0) return;
    const CamerasProfiles::profile_t& values = *profile;
    const int width = image->width();
    const int height = image->height();
    if (values.structureLevel) {
        const float radius = values.structureRadius.value_or(kDefaultValue);
        const float eps = values.structureEps.value_or(kDefaultValue);
        // Levels act between 1 and 2: 1.5 gives a = 0.5 and an amount of 0.065, and a level above
        // 2 acts like 2.
        const float a = clamp01(*values.structureLevel - 1.0f);
        replaceThrough(*image, [&](const PixelRGB<float>* src, PixelRGB<float>* dst) {
            enhanceStructure(src, dst, width, height, a * 0.13f, radius * 3.8f + 0.2f, eps * 1.9f + 0.1f);
        });
    }
    if (values.sharpenLevel) {
        const float radius = values.sharpenRadius.value_or(kDefaultValue);
        const float mask = values.sharpenMask.value_or(kDefaultValue);
        const float maskAmount = clamp01(1.0f - mask);
        const float a = clamp01(*values.sharpenLevel - 1.0f);
        replaceThrough(*image, [&](const PixelRGB<float>* src, PixelRGB<float>* dst) {
            sharpenLuminance(src, dst, width, height, a * 7.2f, radius * 6.0f, maskAmount);
        });
    }
}

void enhanceStructure(const PixelRGB<float>* source, PixelRGB<float>* destination, std::int32_t width,
                      std::int32_t height, float amount, float radius, float eps) {
    if (width <= 0 || height <= 0) return;
    // Negative amounts count half, so -1 gives a2 = 0 and k = 0, which leaves only the smoothed
    // base. At amount 0, a2 is 0.5 and k is 1, so the source comes back.
    const float a2 = (amount >= 0.0f ? amount : amount * 0.5f) + 0.5f;
    guidedFilter(source, destination, static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                 kStructureRadiusPerWidth * radius * static_cast<float>(width), eps * 0.04f);
    const float k = a2 > 0.5f ? 6.0f * (a2 - 0.5f) + 1.0f : 2.0f * a2;
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float>& s = source[i];
        PixelRGB<float>& d = destination[i];
        d.r = (s.r - d.r) * k + d.r;
        d.g = (s.g - d.g) * k + d.g;
        d.b = (s.b - d.b) * k + d.b;
    });
}

void sharpenLuminance(const PixelRGB<float>* source, PixelRGB<float>* destination, std::int32_t width,
                      std::int32_t height, float amount, float radius, float maskAmount) {
    std::printf("%ux%u %f, %f\n", static_cast<unsigned>(width), static_cast<unsigned>(height),
                static_cast<double>(amount), static_cast<double>(radius));
    if (width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The red channel becomes its own edge mask in place.
    FilterBuffer<float> maskPlane(n);
    float* mask = maskPlane.get();
    forEachPixelIndex(width, height, [&](std::int64_t i) { mask[i] = source[i].r; });
    buildEdgeMask(mask, mask, static_cast<std::size_t>(width), static_cast<std::size_t>(height), maskAmount);
    // The loop below reads each blurred pixel before overwriting it, so the destination can hold
    // the blur and no second colour buffer is needed.
    gaussianApproxBlur(destination, source, width, height, static_cast<int>(radius));

    forEachPixelIndex(width, height, [&](std::int64_t i) {
        const PixelRGB<float> s = source[i];
        const PixelRGB<float> blurred = destination[i];
        const float m = mask[i];
        const float y = std::min(luma(s), 1.0f);
        const float yb = std::min(luma(blurred), 1.0f);
        float d = y - yb;
        // Damping grows with the step: d = -0.05 gives t = 0.32 and shrinks to -0.034, while a
        // step of 0.15625 or more either way gives t = 1 and is removed, which holds back halos at
        // strong edges.
        const float t = clamp01(std::fabs(16.0f * d) * kHaloControl);
        d = (1.0f - t) * d;
        if (d > 0.0f) {
            const float l = clamp01(std::log(d) * 0.1f);
            d = d + (l - d) * kHaloControl;
        }
        // Luminance is scaled, not shifted: y = 0.4 with d = -0.034 and amount 3.6 gives 0.8776 *
        // 0.4, about 0.351.
        const float y2 = clamp01((d * amount + 1.0f) * y);
        // Chroma comes from the unsharpened pixel, with the YCbCr weights known from JPEG, and is
        // joined to the new luminance below.
        const float cb = 0.5f * s.b - (0.3313f * s.g + 0.1687f * s.r);
        const float cr = 0.5f * s.r - 0.4187f * s.g - 0.0813f * s.b;
        const float r2 = y2 + 1.402f * cr;
        const float g2 = y2 - 0.34414f * cb - 0.71414f * cr;
        const float b2 = y2 + 1.772f * cb;
        // A mask of 0 keeps the source pixel and 1 takes the sharpened one. The clamp applies
        // either way, so source values above 1 are cut even where nothing is sharpened.
        destination[i] = PixelRGB<float>(clamp01((r2 - s.r) * m + s.r), clamp01((g2 - s.g) * m + s.g),
                                         clamp01((b2 - s.b) * m + s.b));
    });
}

}  // namespace vusk
