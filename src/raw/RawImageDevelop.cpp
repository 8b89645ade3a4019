/*
 * Develops camera-RGB pixels through a DCP camera profile and the user's tone settings. develop
 * copies the source into the target and runs the profile pass (matrix and hue/saturation table)
 * through colorLut. It then measures the white level, applies the cached shadow and highlight gain
 * maps if either amount is set, and ends with the tone pass through toneLut. The pixel functions
 * handed to the two tables carry their own copies of the profile and settings. exposureOffset,
 * level and appliedSettings are members written without a lock, so calls of develop on one object
 * must not overlap.
 */
#include "raw/RawImageDevelop.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <tbb/parallel_invoke.h>

#include "color/TemperatureTint.h"
#include "filters/PixelLoops.h"
#include "filters/RatioMaps.h"

namespace vusk {

namespace {

using ConstImage = std::shared_ptr<const _ImageData<PixelRGB<float>>>;
using Image = std::shared_ptr<_ImageData<PixelRGB<float>>>;

// The highlight stage works against a white level a little above the brightest
// value, so that the brightest pixels are still inside its curve.
constexpr float kHighlightsLevelMargin = 1.15f;

// The gain map for one sign of the highlights amount: the recovery runs twice on a copy, the
// second pass at twice the scale and on the result of the first, and the map is the luminance
// ratio between the untouched and the adjusted image. The passes are not interchangeable, as each
// sees what the one before left.
std::shared_ptr<_ImageData<float>> highlightsMap(const ConstImage& image, float direction, float whiteLevel,
                                                 float scale) {
    Image adjusted = copyImageData(image);
    const auto curve = makeHighlightsCurve(direction);
    const float level = kHighlightsLevelMargin * whiteLevel;
    applyHighlightRecovery(adjusted, level, scale, direction, true, false, curve);
    applyHighlightRecovery(adjusted, level, 2.0f * scale, direction, false, true, curve);
    return luminanceRatioMap(image, adjusted);
}

// Same two-pass scheme as highlightsMap, but with the shadows curve and the applyHighlightRecovery
// overload that takes no white level, so this map does not depend on the measured level.
std::shared_ptr<_ImageData<float>> shadowsMap(const ConstImage& image, float direction, float scale) {
    Image adjusted = copyImageData(image);
    const auto curve = makeShadowsCurve(direction);
    applyHighlightRecovery(adjusted, scale, direction, true, false, curve);
    applyHighlightRecovery(adjusted, 2.0f * scale, direction, false, true, curve);
    return luminanceRatioMap(image, adjusted);
}

// Both directions of a stage, side by side on the pool's threads.
template <typename MakeMap>
RawImageDevelop::cached_t bothDirections(MakeMap makeMap) {
    std::shared_ptr<_ImageData<float>> positive, negative;
    // The two calls may run at the same time, so makeMap must only read what it shares; the map
    // functions above keep to this by adjusting a private copy of the image.
    tbb::parallel_invoke([&] { negative = makeMap(-1.0f); }, [&] { positive = makeMap(1.0f); });
    return {positive, negative};
}

// Channels that are not above 0 (NaN included) become 0, those above 2 become 2.
float clampProfileChannel(float v) { return v > 0.0f ? (v < 2.0f ? v : 2.0f) : 0.0f; }

// Given to the stage caches as the way to detach their input, because the image they receive is
// the target itself, which later steps overwrite.
ConstImage copyForStage(const ConstImage& image) { return copyImageData(image); }

}  // namespace

// Raises the colour differences by about a tenth: 0.7843 x 1.403 and 0.6215 x 1.770 are both close
// to 1.10. Greys stay as they are, since cb and cr are then 0. The result is not clamped: pure red
// (1, 0, 0) has y = 0.299 and becomes about (1.07, -0.03, -0.03).
void applyChromaBoost(PixelRGB<float>& p) {
    const float y = 0.299f * p.r + 0.587f * p.g + 0.114f * p.b;
    const float cb = (p.b - y) * 0.6215f;
    const float cr = (p.r - y) * 0.7843f;
    p = {y + 1.403f * cr, y - 0.344f * cb - 0.714f * cr, y + 1.770f * cb};
}

// Converts the pixel to hue, saturation and value, looks up a correction in the table and converts
// back. The table must have at least two saturation divisions, because the lookup reads the
// entries sLo and sLo + 1.
void applyHueSatMap(PixelRGB<float>& pixel, const DCPData::hue_sat_map_t& table, const DCPData::curve_t* encode,
                    const DCPData::curve_t* decode) {
    // Brings an over-range pixel into 0..1 for the table; the last line multiplies m back in. With
    // a neutral entry and no curves (2, 1, 1) gives m = 2, is looked up as (1, 0.5, 0.5) and
    // returns as (2, 1, 1). The 1.0f stands first so that a NaN channel can never become m.
    const float m = std::max({1.0f, pixel.r, pixel.g, pixel.b});
    // std::max returns its first argument when the comparison fails, so a NaN passes through here
    // and needs the tests below.
    float r = std::max(pixel.r / m, 0.0f), g = std::max(pixel.g / m, 0.0f), b = std::max(pixel.b / m, 0.0f);
    // NaN fails every comparison: such a channel counts as 0.
    if (!(r >= 0.0f)) r = 0.0f;
    if (!(g >= 0.0f)) g = 0.0f;
    if (!(b >= 0.0f)) b = 0.0f;

    const float v = std::max({r, g, b});
    const float gap = v - std::min({r, g, b});
    float h = 0.0f, s = 0.0f;
    // Hue is counted in sixths of the circle, 0 up to 6, with red at 0, green at 2 and blue at 4.
    // A grey pixel has no gap and keeps h = s = 0, which also avoids both divisions by zero.
    if (gap > 0.0f) {
        if (r == v) {
            h = (g - b) / gap;
            if (h < 0.0f) h += 6.0f;
        } else if (g == v) {
            h = 2.0f + (b - r) / gap;
        } else {
            h = 4.0f + (r - g) / gap;
        }
        s = gap / v;
    }

    // The curves count only as a pair: if either is missing, neither is used.
    const bool useTables = encode != nullptr && decode != nullptr;
    const std::uint32_t hueDivisions = table.hueDivisions, satDivisions = table.satDivisions,
                        valDivisions = table.valDivisions;
    // With fewer than two hue divisions the scale is 0, so each hue lands on entry 0.
    const float hScale = hueDivisions < 2 ? 0.0f : static_cast<float>(hueDivisions) * 0.16666667f;
    const float sScale = static_cast<float>(satDivisions - 1);
    const int maxHue = static_cast<int>(hueDivisions) - 1;
    const int maxSat = static_cast<int>(satDivisions) - 2;
    const int maxVal = static_cast<int>(valDivisions) - 2;

    float vEnc = v;
    if (valDivisions >= 2 && useTables) vEnc = encode->evaluate(std::clamp(v, 0.0f, 1.0f));

    const float hs = h * hScale;
    int hLo = static_cast<int>(hs);
    int hHi = hLo + 1;
    // Hue is circular, so the last entry blends with entry 0. With 90 divisions h = 5.98 gives hs
    // = 89.7: hLo = 89, hHi = 0 and fh = 0.7. If rounding brings h to exactly 6, fh is 1 and entry
    // 0 takes the full weight.
    if (hLo >= maxHue) {
        hLo = maxHue;
        hHi = 0;
    }
    const float ss = s * sScale;
    // Saturation does not wrap; the cap keeps sLo + 1 inside the row. With 30 divisions s = 1
    // gives ss = 29, sLo = 28 and fs = 1, which is the last entry exactly.
    const int sLo = std::min(static_cast<int>(ss), maxSat);
    const float fh = hs - static_cast<float>(hLo);
    const float fs = ss - static_cast<float>(sLo);

    // Entries are stored with saturation running fastest, then hue, then value: with 90 hues and
    // 30 saturations, value 1, hue 2, saturation 3 is entry (90 + 2) x 30 + 3 = 2763.
    const auto at = [&](int vi, int hi, int si) -> const DCPData::hue_sat_map_t::entry_t& {
        return table
            .deltas[(static_cast<std::size_t>(vi) * hueDivisions + static_cast<std::size_t>(hi)) * satDivisions +
                    static_cast<std::size_t>(si)];
    };
    // Bilinear in hue and saturation inside one value plane.
    const auto plane = [&](int vi) {
        const auto& a0 = at(vi, hLo, sLo);
        const auto& a1 = at(vi, hHi, sLo);
        const auto& b0 = at(vi, hLo, sLo + 1);
        const auto& b1 = at(vi, hHi, sLo + 1);
        const auto mix = [&](float p0, float p1, float q0, float q1) {
            const float lo = p0 * (1.0f - fh) + p1 * fh;
            const float hi = q0 * (1.0f - fh) + q1 * fh;
            return lo * (1.0f - fs) + hi * fs;
        };
        return DCPData::hue_sat_map_t::entry_t{mix(a0.hueShift, a1.hueShift, b0.hueShift, b1.hueShift),
                                               mix(a0.satScale, a1.satScale, b0.satScale, b1.satScale),
                                               mix(a0.valScale, a1.valScale, b0.valScale, b1.valScale)};
    };

    DCPData::hue_sat_map_t::entry_t d;
    if (valDivisions < 2) {
        d = plane(0);
    } else {
        const float vs = vEnc * static_cast<float>(valDivisions - 1);
        // Capped like saturation, so that the plane vLo + 1 exists even at full value.
        const int vLo = std::max(0, std::min(static_cast<int>(vs), maxVal));
        const float fv = vs - static_cast<float>(vLo);
        const auto p0 = plane(vLo), p1 = plane(vLo + 1);
        d = {p0.hueShift * (1.0f - fv) + p1.hueShift * fv, p0.satScale * (1.0f - fv) + p1.satScale * fv,
             p0.valScale * (1.0f - fv) + p1.valScale * fv};
    }

    // The shift is in degrees and 1/60 turns it into sixths of the circle: 30 degrees move h by
    // 0.5.
    h += d.hueShift * 0.016666668f;
    s = std::min(s * d.satScale, 1.0f);
    vEnc = std::clamp(vEnc * d.valScale, 0.0f, 1.0f);
    const float vOut = useTables ? decode->evaluate(vEnc) : vEnc;

    if (s > 0.0f) {
        // One turn is added or taken off, in this order: a tiny negative h can round to exactly 6
        // and is then brought to 0 by the next line.
        if (h < 0.0f) h += 6.0f;
        if (h >= 6.0f) h -= 6.0f;
        // The clamp keeps the sector valid for a shift of more than one turn too.
        const int i = std::clamp(static_cast<int>(h), 0, 5);
        const float f = h - static_cast<float>(i);
        const float p = vOut * (1.0f - s), q = vOut * (1.0f - s * f), t = vOut * (1.0f - s * (1.0f - f));
        switch (i) {
            case 0: r = vOut, g = t, b = p; break;
            case 1: r = q, g = vOut, b = p; break;
            case 2: r = p, g = vOut, b = t; break;
            case 3: r = p, g = q, b = vOut; break;
            case 4: r = t, g = p, b = vOut; break;
            default: r = vOut, g = p, b = q; break;
        }
    } else {
        r = g = b = vOut;
    }
    pixel = {r * m, g * m, b * m};
}

// Applies the row-major matrix m and then the profile's table to each pixel. The result depends on
// the pixel's value alone, not its position, which is what lets it be tabulated in a colour cube.
void applyProfileColor(const DCPData& dcp, const std::array<float, 9>& m, PixelRGB<float>* pixels, std::size_t count) {
    // A table of the wrong size (a damaged profile file) is left out rather
    // than read past its end.
    const DCPData::hue_sat_map_t* map =
        dcp.whiteHueSatMap && dcp.whiteHueSatMap->isValid() ? dcp.whiteHueSatMap.get() : nullptr;
    const DCPData::curve_t* encode = dcp.profile ? dcp.profile->hueSatMapEncodeCurve.get() : nullptr;
    const DCPData::curve_t* decode = dcp.profile ? dcp.profile->hueSatMapDecodeCurve.get() : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        PixelRGB<float>& p = pixels[i];
        p = {m[0] * p.r + m[1] * p.g + m[2] * p.b, m[3] * p.r + m[4] * p.g + m[5] * p.b,
             m[6] * p.r + m[7] * p.g + m[8] * p.b};
        // Without a table the matrix result stays unclamped, negative and over-range channels
        // included; the 0..2 limit belongs to the table path.
        if (map == nullptr) continue;
        applyHueSatMap(p, *map, encode, decode);
        p = {clampProfileChannel(p.r), clampProfileChannel(p.g), clampProfileChannel(p.b)};
    }
}

void applyProfileTone(const DCPData& dcp, const DevelopToneBase& tone, PixelRGB<float>* pixels, std::size_t count) {
    const DCPData::profile_t& profile = *dcp.profile;
    // Both exposures are in stops and add up: 1 with an offset of -0.5 gives 2^0.5, a gain of
    // about 1.41.
    const float gain = std::exp2(tone.settings.exposure + tone.settings.exposureOffset);
    const DCPData::hue_sat_map_t* look =
        profile.lookTable && profile.lookTable->isValid() ? profile.lookTable.get() : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        PixelRGB<float>& p = pixels[i];
        p = {p.r * gain, p.g * gain, p.b * gain};
        if (look != nullptr)
            applyHueSatMap(p, *look, profile.lookTableEncodeCurve.get(), profile.lookTableDecodeCurve.get());
        if (!profile.fromDngProfile) applyChromaBoost(p);
    }
    applyDevelopCurves(pixels, count, {profile.toneCurve, profile.srgbTransferCurve});
    tone.recoverOverRange(pixels, count);
}

// Builds the maps for both signs and leaves the amount unread, so the maps depend on the image,
// scale and white level; develop picks the sign and combineLocalTone weighs in the amount.
RawImageDevelop::cached_t RawImageDevelop::highlightsStage(ConstImage image, float scale, float /*amount*/,
                                                           float whiteLevel) {
    return bothDirections([&](float d) { return highlightsMap(image, d, whiteLevel, scale); });
}

RawImageDevelop::cached_t RawImageDevelop::shadowsStage(ConstImage image, float scale, float /*amount*/) {
    return bothDirections([&](float d) { return shadowsMap(image, d, scale); });
}

void RawImageDevelop::develop(ConstImage source, Image target, ConstImage reference, const SarvikExifData& metadata,
                              float scale, _Rect<int> region, bool useCache) {
    // Reset on each call, so that a bias from an earlier image does not carry over.
    settings.exposureOffset = 0.0f;
    if (metadata.autoTone && metadata.autoTone->valid())
        settings.exposureOffset = metadata.autoTone->get().exposureBias;

    // Source and target may be the same image, which is then developed in place. If the profile is
    // missing or incomplete, the target is left holding these undeveloped pixels.
    if (source.get() != target.get()) source->copyTo(target);
    const std::shared_ptr<DCPData> profile = metadata.cameraProfile();
    if (!profile) return;
    // The white point is set on a copy: the record's profile object may be
    // shared with other developments.
    DCPData dcp(*profile);
    if (!dcp.profile || !dcp.profile->toneCurve || !dcp.profile->srgbTransferCurve) return;

    float x = 0.0f, y = 0.0f;
    temperatureTintToXy(settings.temperature, settings.tint, &x, &y);
    // Must come before the matrix is read and before the passes below capture dcp by value: a
    // later change would not reach their copies.
    dcp.setWhiteXY(x, y);

    std::array<float, 9> matrix{};
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 3; ++c) matrix[r * 3 + c] = static_cast<float>(dcp.cameraToProPhoto[r][c]);

    const bool profileChanged =
        settings.temperature != appliedSettings.temperature || settings.tint != appliedSettings.tint;
    const auto profilePass = [&](const Image& image) {
        DevelopLut::apply(
            *colorLut, image->data(), image->area(),
            [dcp, matrix](PixelRGB<float>* p, std::size_t n) { applyProfileColor(dcp, matrix, p, n); }, profileChanged);
    };
    profilePass(target);
    // The reference is most often the source itself, whose profile pass the
    // target now holds: its own copy and pass would give the same values.
    if (reference.get() == source.get()) {
        level = maxLevel(reinterpret_cast<const float*>(target->data()), target->area());
    } else {
        // The pass runs on a copy, so the caller's reference keeps its values. The reference must
        // not be null here.
        const Image referenceCopy = reference->copy();
        profilePass(referenceCopy);
        level = maxLevel(reinterpret_cast<const float*>(referenceCopy->data()), referenceCopy->area());
    }

    if (settings.shadows != 0.0f || settings.highlights != 0.0f) {
        const StageKey key{region, source->width(), source->height()};
        // Shares its pixels with target. Both stages are given the image as the profile pass left
        // it, so neither map includes the effect of the other.
        const ConstImage stageInput = target;
        highlightsCache.setEnabled(useCache);
        const Cache::Result futureH = highlightsCache.call(key, &RawImageDevelop::highlightsStage, stageInput,
                                                           copyForStage, scale, settings.highlights, level);
        shadowsCache.setEnabled(useCache);
        const Cache::Result futureS =
            shadowsCache.call(key, &RawImageDevelop::shadowsStage, stageInput, copyForStage, scale, settings.shadows);
        // Both results are fetched before combineLocalTone starts to overwrite the image the
        // stages were given.
        const cached_t& stageS = *futureS.get();
        const cached_t& stageH = *futureH.get();
        // An amount of 0 picks the negative map, which does no harm because its weight is then 0.
        const _ImageData<float>& mapS = settings.shadows > 0.0f ? *stageS.positive : *stageS.negative;
        const _ImageData<float>& mapH = settings.highlights > 0.0f ? *stageH.positive : *stageH.negative;
        combineLocalTone(*target, mapS, mapH, settings.shadows, settings.highlights);
    }

    // The automatic bias counts too: a bias that arrives late must rebuild
    // the cube of a large image as it changes the result of a small one.
    const bool toneChanged = settings.exposure != appliedSettings.exposure ||
                             settings.contrast != appliedSettings.contrast ||
                             settings.exposureOffset != appliedSettings.exposureOffset;
    // Copies only the tone part of this object, with the exposure offset already set, so the pixel
    // function does not refer back to this.
    const DevelopToneBase tone = *this;
    DevelopLut::apply(
        *toneLut, target->data(), target->area(),
        [dcp, tone](PixelRGB<float>* p, std::size_t n) { applyProfileTone(dcp, tone, p, n); }, toneChanged);
    // Recorded last: a call that returns early or throws leaves the old settings in place, and the
    // next one still sees the difference.
    appliedSettings = settings;
}

// Multiplies each pixel by a highlight gain and a shadow gain, each faded towards 1 by the size of
// its amount. Both maps must have the image's size, as one index serves all three.
void combineLocalTone(_ImageData<PixelRGB<float>>& image, const _ImageData<float>& mapS, const _ImageData<float>& mapH,
                      float shadows, float highlights) {
    const float weightS = std::fabs(shadows), weightH = std::fabs(highlights);
    PixelRGB<float>* pixels = image.data();
    const float* s = mapS.data();
    const float* h = mapH.data();
    forEachPixelIndex(image.width(), image.height(), [&](std::int64_t i) {
        const PixelRGB<float> p = pixels[i];
        const float sv = 0.5f * s[i], hv = h[i];
        float gainS;
        if (shadows < 0.0f) {
            // Ten times the usual luma weights, so y reaches 1 at a luma of 0.1 and the shadow
            // gain has faded to 1 there. For a map value of 1, sv is 0.5: the gain is 0.5 at black
            // and 0.75 at luma 0.05. The luma is that of the pixel before the highlight gain.
            const float y = std::clamp(2.99f * p.r + 5.87f * p.g + 1.14f * p.b, 0.0f, 1.0f);
            gainS = sv + y * (1.0f - sv);
        } else {
            // Only map ratios above 2 brighten: a ratio of 3 gives a gain of 1.5, and an amount of
            // 0.4 then multiplies the pixel by 1.2.
            gainS = std::max(sv, 1.0f);
        }
        // Negative amounts can only darken, by a gain of no less than 0.25, and positive ones can
        // only brighten. At -0.5 a map value of 0.1 is raised to 0.25 and the pixel is multiplied
        // by 0.625.
        const float gainH = highlights < 0.0f ? std::min(std::max(hv, 0.25f), 1.0f) : std::max(hv, 1.0f);
        const auto step = [](float v, float gain, float weight) { return v + (gain * v - v) * weight; };
        // All three channels get the same factor, which keeps their ratios and so the hue.
        const PixelRGB<float> p1{step(p.r, gainH, weightH), step(p.g, gainH, weightH), step(p.b, gainH, weightH)};
        pixels[i] = {step(p1.r, gainS, weightS), step(p1.g, gainS, weightS), step(p1.b, gainS, weightS)};
    });
}

}  // namespace vusk
