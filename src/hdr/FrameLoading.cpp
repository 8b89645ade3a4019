/*
 * Loads a photograph into an HDRFrame and turns a single frame into three pseudo-exposures plus a
 * reference image. Loading ends in a private pixel copy, and synthesizeBracket starts from such a
 * frame and branches on the camera record's raw flag. Raw pixels go through the develop callback
 * and a chroma reduction, other pixels through a per-pixel tone change. The undeveloped pixels of
 * a raw frame stay shared with the input frame, so work is done on copies and redevelopReference
 * can start from them again.
 */
#include "hdr/FrameLoading.h"

#include <cmath>
#include <cstdint>

#include <exiv2/exif.hpp>
#include <tbb/parallel_for.h>

#include "color/ColorConversions.h"
#include "color/ImageDataResample.h"
#include "color/SCurve.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"
#include "hdr/HDRMath.h"
#include "io/Image.h"
#include "raw/RawImageDevelop.h"
#include "reader/ImageReader.h"

namespace vusk {

namespace {

// The lightness change of a pseudo-frame goes through the S-curve about 0.5,
// slightly compressed so that the curve's ends are not reached.
constexpr float kToneScale = 0.9f;
constexpr float kTonePivot = 0.5f;
// Gain per stop of pseudo-exposure.
constexpr float kGainPerStop = 0.16666667f;
constexpr int kPreviewWidth = 512;

// Null metadata, a missing EXIF container and an empty one count alike, so loadFrame needs a
// single test before reading again.
bool hasExifEntries(const ImageMetadata* metadata) {
    return metadata != nullptr && metadata->exif && !metadata->exif->empty();
}

}  // namespace

HDRFrame loadFrame(const std::string& path, ImageReaderOpenFlag options, _Size<int> size) {
    ImageResult result = ImageReader::instance().open(path, {0, 0}, options, nullptr);
    if (result.errorCode != OK || !result.image) {
        LogError("Can't open image at path: %s", path.c_str());
        return {};
    }
    // A side of -1 follows the other by the image's aspect, as in an open.
    const _Size<int> wanted = size.width == 0 && size.height == 0
                                  ? size
                                  : requestedImageSize(size, result.image->width(), result.image->height());
    const auto pixels = result.image->imageData(wanted, {0, 0, 0, 0}, true);
    if (!pixels) {
        LogError("Can't open image at path: %s", path.c_str());
        return {};
    }
    HDRFrame frame;
    frame.path = path;
    frame.image = pixels->copy({0, 0, 0, 0});
    frame.metadata = result.image->metadata();
    if (!hasExifEntries(frame.metadata.get())) {
        // A failed second read leaves the first metadata in place, which may be null; a successful
        // one replaces the whole object, camera record included.
        if (auto reread = ImageReader::readMetadata(path)) frame.metadata = std::move(reread);
    }
    return frame;
}

void developRawFrame(const std::shared_ptr<_ImageData<PixelRGB<float>>>& source,
                     const std::shared_ptr<_ImageData<PixelRGB<float>>>& target,
                     const std::shared_ptr<_ImageData<PixelRGB<float>>>& preview, const SarvikExifData& record,
                     float exposure, bool developFlag) {
    // The developer object is local to the call, so the settings of pseudo-frames developed at the
    // same time do not mix.
    RawImageDevelop develop;
    develop.settings.temperature = record.WBTemperature;
    develop.settings.tint = record.WBTint;
    develop.settings.exposure = exposure;
    develop.settings.spareFlag = developFlag;
    develop.develop(source, target, preview, record, 1.0f, {0, 0, 0, 0}, false);
}

// Exposure 2.5 gives about 1.417 and -2.5 about 0.583; from -6 stops down the result is 0.
float toneBracketGain(float exposure) {
    const float gain = 1.0f + exposure * kGainPerStop;
    return gain > 0.0f ? gain : 0.0f;
}

PixelRGB<float> toneBracketPixel(PixelRGB<float> pixel, float gain) {
    using hdr::clamp01;
    pixel = {clamp01(pixel.r), clamp01(pixel.g), clamp01(pixel.b)};

    float hue, saturation, lightness;
    rgbToHsl(&hue, &saturation, &lightness, pixel.r, pixel.g, pixel.b);
    const float l1 = clamp01(applySCurveGain(lightness, gain, kToneScale, kTonePivot));
    PixelRGB<float> hsl;
    hslToRgb(&hsl.r, &hsl.g, &hsl.b, hue, saturation, l1);

    float lStar, aStar, bStar;
    tolvaRgbToLab(&lStar, &aStar, &bStar, pixel.r, pixel.g, pixel.b);
    // L* runs from 0 to 100, so it is scaled to 0..1 for the curve and its pivot, then back. a*
    // and b* stay as they were, which can push the converted colour out of range; the final clamp
    // catches that.
    const float l2 = clamp01(applySCurveGain(lStar * 0.01f, gain, kToneScale, kTonePivot)) * 100.0f;
    PixelRGB<float> lab;
    labToTolvaRgb(&lab.r, &lab.g, &lab.b, l2, aStar, bStar);

    // Mid-tones follow the HSL lightness, deep shadows and highlights the Lab one.
    const float t = std::fabs(0.5f - lStar * 0.01f);
    // The weight is the HSL share: 1 at L* 50, 0.25 at L* 25 or 75, and 0 at black and white.
    const float weight = (1.0f - 2.0f * t) * (1.0f - 2.0f * t);
    return {clamp01((hsl.r - lab.r) * weight + lab.r), clamp01((hsl.g - lab.g) * weight + lab.g),
            clamp01((hsl.b - lab.b) * weight + lab.b)};
}

// Both colour differences shrink around the luma, so greys are unchanged. Pure red (1, 0, 0) has
// luma 0.299 and becomes about (0.825, 0.075, 0.075).
PixelRGB<float> reduceBracketChroma(const PixelRGB<float>& p) {
    const float y = 0.299f * p.r + 0.587f * p.g + 0.114f * p.b;
    const float cb = (p.b - y) * 0.42374998f;
    const float cr = (p.r - y) * 0.53475f;
    return {y + 1.403f * cr, y - 0.344f * cb - 0.714f * cr, y + 1.77f * cb};
}

SyntheticBracket synthesizeBracket(const HDRFrame& frame, const RawDevelopFunction& develop) {
    SyntheticBracket bracket;
    // The conditional yields a temporary copy of the record, kept alive by the reference until the
    // function ends. Without metadata a default record chooses the route.
    const SarvikExifData& record = frame.metadata ? frame.metadata->cameraRecord : SarvikExifData{};
    const std::shared_ptr<const Exiv2::ExifData> exif = frame.metadata ? frame.metadata->exif : nullptr;
    const int w = frame.image->width();
    const int h = frame.image->height();
    bracket.raw = record.isRaw;
    if (bracket.raw) {
        // The height keeps the aspect and is truncated: 6000 x 4000 gives 512 x 341. The preview
        // is made from undeveloped pixels and serves every later development of this bracket.
        bracket.preview =
            resized(*frame.image, {kPreviewWidth, static_cast<int>(static_cast<std::int64_t>(h) * kPreviewWidth / w)},
                    {0, 0, 0, 0}, true);
        bracket.undeveloped = frame.image;
    }
    // Development below runs in place, so the reference needs its own pixels; otherwise it would
    // overwrite those held as undeveloped.
    bracket.reference = frame.image->copy({0, 0, 0, 0});
    if (bracket.raw) develop(bracket.reference, bracket.reference, bracket.preview, record, 0.0f, false);

    const float* presets = bracket.raw ? kRawBracketExposures : kToneBracketExposures;
    bracket.frames.resize(3);
    for (int i = 0; i < 3; ++i) {
        HDRFrame& f = bracket.frames[i];
        f.path = frame.path;
        // Each frame owns its copy of the camera profile: the three are
        // developed at the same time.
        f.metadata = std::make_shared<ImageMetadata>(record.deepCopy(), exif);
        f.exposure = presets[i];
    }
    // The vector already has its final size and each task writes just its own element, so no lock
    // is needed. A custom develop must allow concurrent calls and leave the shared preview
    // unchanged.
    tbb::parallel_for(0, 3, 1, [&](int i) {
        HDRFrame& f = bracket.frames[i];
        auto image = frame.image->copy({0, 0, 0, 0});
        if (bracket.raw) {
            develop(image, image, bracket.preview, f.metadata->cameraRecord, f.exposure, true);
            PixelRGB<float>* px = image->data();
            forEachPixelIndex(image->width(), image->height(),
                              [px](std::int64_t p) { px[p] = reduceBracketChroma(px[p]); });
        } else {
            const float gain = toneBracketGain(f.exposure);
            PixelRGB<float>* px = image->data();
            forEachPixelIndex(image->width(), image->height(),
                              [px, gain](std::int64_t p) { px[p] = toneBracketPixel(px[p], gain); });
        }
        f.image = std::move(image);
    });
    return bracket;
}

void redevelopReference(const SyntheticBracket& bracket, const ImageMetadata& metadata,
                        const RawDevelopFunction& develop) {
    // A non-raw bracket returns untouched. Otherwise the reference's pixels are overwritten
    // through the shared pointer, despite the const bracket, and every holder of that image sees
    // the change.
    if (!bracket.raw || !bracket.reference || !bracket.undeveloped) return;
    develop(bracket.undeveloped, bracket.reference, bracket.preview, metadata.cameraRecord, 0.0f, true);
}

}  // namespace vusk
