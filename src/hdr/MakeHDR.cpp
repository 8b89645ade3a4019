/*
 * Turns one or more photographs into a finished HDR image, choosing between three routes by the
 * number of paths and the settings. A single path is either opened directly or expanded into a
 * synthetic bracket; otherwise the files are loaded, optionally aligned and deghosted, and merged.
 * Both merging routes pass one radiance buffer through mergeExposures and HDRCompressionEffect,
 * then correct it against a reference exposure. The settings are passed by reference throughout,
 * and cancellation is polled between the long steps. A route that stops early returns an empty
 * pair.
 */
#include "hdr/MakeHDR.h"

#include <algorithm>
#include <cstdint>

#include "core/MemoryManager.h"
#include "core/StopFlag.h"
#include "filters/GuidedMidtoneDetail.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"
#include "hdr/Alignment.h"
#include "hdr/BrightnessContrast.h"
#include "hdr/Deghost.h"
#include "hdr/ExposureOrder.h"
#include "hdr/FrameLoading.h"
#include "hdr/HDRCompression.h"
#include "hdr/LocalContrast.h"
#include "hdr/RadianceMerge.h"
#include "hdr/ReferenceColor.h"
#include "io/ImageSource.h"
#include "reader/ImageReader.h"

namespace vusk {

namespace {

// Open options of each route, over the base of the noise and aberration switches.
constexpr std::uint32_t kPlainOptions = 0x17A;
constexpr std::uint32_t kSingleBracketOptions = 0x28;
constexpr std::uint32_t kBracketOptions = 0x6A;
// None of the three route masks contains these bits, so a switch that is off leaves its bit clear.
// A bracket with both reductions on opens with 0x6A | 0x4 | 0x80 = 0xEE.
constexpr std::uint32_t kRawNoiseReduction = 0x4;
constexpr std::uint32_t kAberrationReduction = 0x80;
constexpr std::uint32_t kRawThumbnailFirst = 0x400;

constexpr float kRadiusControl = -50.0f;
constexpr float kWeightInfluence = 1.0f;
// The compression scale is width / 1024, so a 4096 pixel wide image gets 4 and its filter radii
// grow in proportion to the width.
constexpr float kRadiusWidth = 1024.0f;

using RGBImage = _ImageData<PixelRGB<float>>;

ImageReaderOpenFlag options(const HDRSettings& settings, std::uint32_t route) {
    std::uint32_t bits = route;
    if (settings.rawNoiseReduction) bits |= kRawNoiseReduction;
    if (settings.chromaticAberrationReduction) bits |= kAberrationReduction;
    return static_cast<ImageReaderOpenFlag>(bits);
}

// Calling an empty std::function throws, hence the test.
void report(const std::function<void(HDRMergingPhaseName)>& callback, HDRMergingPhaseName phase) {
    if (callback) callback(phase);
}

// The address must be that of the host's own flag: a copied HDRSettings would not see a cancel set
// later.
bool cancelled(const HDRSettings& settings) { return isStopRequested(&settings.cancel); }

// Works on a copy, since the frame's metadata is shared and const; a frame without metadata gets a
// default record.
std::shared_ptr<ImageMetadata> outputMetadata(const HDRFrame& frame) {
    auto metadata =
        frame.metadata ? std::make_shared<ImageMetadata>(*frame.metadata) : std::make_shared<ImageMetadata>();
    metadata->cameraRecord.isHDR = true;
    return metadata;
}

std::shared_ptr<Image> resultImage(std::shared_ptr<const RGBImage> merged,
                                   std::shared_ptr<const ImageMetadata> metadata) {
    return std::make_shared<Image>(std::make_shared<const ImageSource>(std::move(merged), std::move(metadata)));
}

HDRResult plainImage(const std::string& path, const HDRSettings& settings, _Size<int> size) {
    std::uint32_t route = kPlainOptions;
    if (!settings.skipRawThumbnail) route |= kRawThumbnailFirst;
    ImageResult opened = ImageReader::instance().open(path, size, options(settings, route), nullptr);
    // A missing image counts as failure even when the error code is OK.
    if (opened.errorCode != OK || !opened.image) return {};
    opened.image->setIsHDR(1.0f);
    const auto pixels = opened.image->imageData({0, 0}, {0, 0, 0, 0}, true);
    if (!pixels) return {};
    return {opened.image, pixels->copy({0, 0, 0, 0})};
}

// Passes no luminance plane to the merge and no weights to the compression, so the two weight
// passes do not run on this route.
HDRResult singleImageBracket(const std::string& path, const HDRSettings& settings, _Size<int> size,
                             const std::function<void(HDRMergingPhaseName)>& callback) {
    const HDRFrame frame = loadFrame(path, options(settings, kSingleBracketOptions), size);
    if (!frame.image) return {};
    SyntheticBracket bracket = synthesizeBracket(frame);
    const int width = bracket.frames[0].image->width();
    const int height = bracket.frames[0].image->height();
    auto merged = std::make_shared<RGBImage>(_Size<int>{width, height}, bracket.frames[0].image->colorProfileType());
    report(callback, HDRMergingPhaseName::MERGING);
    mergeExposures(bracket.frames, merged->data(), nullptr);
    const std::shared_ptr<ImageMetadata> metadata = outputMetadata(bracket.frames[1]);
    metadata->cameraRecord.isDeveloped = true;
    // Drops the frames' hold on their pixels before the compression allocates its own planes;
    // width, height and metadata were taken beforehand, and bracket.reference holds its own
    // pointer.
    for (HDRFrame& f : bracket.frames) f.image.reset();
    if (cancelled(settings)) return {};

    HDRCompressionEffect(merged->data(), nullptr, width, height, kRadiusControl, kWeightInfluence,
                         static_cast<float>(width) / kRadiusWidth);
    const float iso = frame.metadata ? frame.metadata->cameraRecord.isoSpeed : -1.0f;
    transferReferenceColor(bracket.reference, merged, referenceColorAmount(ImageReader::getColorDepth(path), iso));
    // The pair unpacks contrast first, while applyBrightnessContrast takes brightness first; keep
    // the two orders apart.
    const auto [contrast, brightness] = autoBrightnessContrast(bracket.reference, merged);
    applyBrightnessContrast(merged, brightness, contrast);
    const float x = 0.35f * contrast - 0.175f * brightness;
    // Strength stays within 0.95 and 1.4. Contrast 1 with brightness 0 gives x = 0.35 and a
    // strength of 1.2425; x itself goes to the filter unclamped.
    const float strength = 1.4f - 0.45f * std::min(std::max(x, 0.0f), 1.0f);
    // A snapshot gives the filter the unfiltered pixels in a buffer separate from merged.
    const auto original = merged->copy({0, 0, 0, 0});
    guidedMidtoneDetailFilter(merged->data(), original->data(), width, height, x, strength, 1.0f);
    // Kept behind the colour and contrast steps, which read bracket.reference; run earlier,
    // anything it changes in the bracket would feed into them.
    if (bracket.raw && frame.metadata) redevelopReference(bracket, *frame.metadata);
    return {resultImage(merged, metadata), bracket.reference};
}

HDRResult bracketMerge(const std::vector<std::string>& paths, const HDRSettings& settings,
                       const std::function<void(HDRMergingPhaseName)>& callback) {
    const ImageReaderOpenFlag open = options(settings, kBracketOptions);
    std::vector<HDRFrame> frames;
    for (const std::string& path : paths) {
        if (cancelled(settings)) return {};
        HDRFrame f = loadFrame(path, open, {0, 0});
        // A file that fails to load is dropped and the merge goes on with the rest, so n and the
        // indices below count kept frames, not paths.
        if (f.image) frames.push_back(std::move(f));
    }
    if (frames.empty()) return {};
    // The steps below size their buffers from frame 0, so a mismatch has to end the merge here.
    if (!framesShareOneSize(frames)) {
        LogError("[HDR] frames of different sizes cannot be merged (the first, %s, is %ix%i)", frames[0].path.c_str(),
                 frames[0].image->width(), frames[0].image->height());
        return {};
    }
    const int n = static_cast<int>(frames.size());
    if (settings.align) {
        report(callback, HDRMergingPhaseName::ALIGNING);
        // At this point n / 2 is the middle of the path order, because the frames are not yet
        // sorted by exposure.
        alignFrames(frames, n / 2, true);
    }
    if (cancelled(settings)) return {};
    assignExposuresAndSort(frames);
    if (settings.deghost) {
        report(callback, HDRMergingPhaseName::DEGHOSTING);
        // Counts in the list as assignExposuresAndSort left it, so it need not match the position
        // of a path.
        int reference = settings.refIdx;
        if (reference < 0 || reference >= n) {
            LogError("[HDR] [Deghosting] reference index %i is outside the %i frames kept; frame %i is used", reference,
                     n, n / 2);
            reference = n / 2;
        }
        deghostFrames(frames, settings.deghostAmount, reference);
    }
    if (cancelled(settings)) return {};

    const int width = frames[0].image->width();
    const int height = frames[0].image->height();
    // Filled by mergeExposures with the normalized luminance of the last frame, then used as the
    // weight plane of the compression.
    _ImageData<float> plane(_Size<int>{width, height}, SRGB);
    auto merged = std::make_shared<RGBImage>(_Size<int>{width, height}, frames[0].image->colorProfileType());
    report(callback, HDRMergingPhaseName::MERGING);
    mergeExposures(frames, merged->data(), plane.data());
    // Shares ownership of the middle frame's pixels, so they outlive frames.clear() and can be
    // returned to the caller. Three frames give index 1, four give index 2.
    const std::shared_ptr<RGBImage> reference = frames[n / 2].image;
    const std::shared_ptr<ImageMetadata> metadata = outputMetadata(frames[n / 2]);
    enhanceLocalContrast(merged->data(), width, height);
    // The last checkpoint of this route: a cancel set later no longer discards the result.
    if (cancelled(settings)) return {};
    HDRCompressionEffect(merged->data(), plane.data(), width, height, kRadiusControl, kWeightInfluence,
                         static_cast<float>(width) / kRadiusWidth);
    modulateByReference(*merged, *reference);
    frames.clear();
    return {resultImage(merged, metadata), reference};
}

}  // namespace

// Returns string literals, which the caller must not free; a value outside the enumeration gives
// UNKNOWN.
const char* hdrMergingPhaseText(HDRMergingPhaseName phase) {
    switch (phase) {
        case HDRMergingPhaseName::LOADING: return "LOADING";
        case HDRMergingPhaseName::MERGING: return "MERGING";
        case HDRMergingPhaseName::ALIGNING: return "ALIGNING";
        case HDRMergingPhaseName::DEGHOSTING: return "DEGHOSTING";
    }
    return "UNKNOWN";
}

void modulateByReference(_ImageData<PixelRGB<float>>& merged, const _ImageData<PixelRGB<float>>& reference) {
    // The common area bounds the loop, so a size difference cannot cause a read or write outside
    // either image.
    const int width = std::min(merged.width(), reference.width());
    const int height = std::min(merged.height(), reference.height());
    forEachRow(height, [&](int y) {
        PixelRGB<float>* out = merged.row(y);
        const PixelRGB<float>* ref = reference.row(y);
        for (int x = 0; x < width; ++x) {
            float m = ref[x].r;
            if (ref[x].g > m) m = ref[x].g;
            if (ref[x].b > m) m = ref[x].b;
            // With m = 0.5 a channel is multiplied by 0.875, with m = 0 by 0.75. Reference
            // channels may exceed 1, and m = 2 brightens by 1.25.
            for (float* c : {&out[x].r, &out[x].g, &out[x].b}) *c = *c + (*c * m - *c) * 0.25f;
        }
    });
}

HDRResult make_HDR(const std::vector<std::string>& paths, const HDRSettings& settings, _Size<int> size,
                   std::function<void(HDRMergingPhaseName)> callback) {
    // The frames of the size of each other reuse their blocks; what the
    // merge left idle goes when it ends.
    const PoolWork merge;
    report(callback, HDRMergingPhaseName::LOADING);
    if (paths.size() == 1 && !settings.singleImageBracket) return plainImage(paths[0], settings, size);
    if (paths.size() == 1) return singleImageBracket(paths[0], settings, size, callback);
    // An empty path list also ends up here and returns the empty pair, as no frame gets loaded.
    return bracketMerge(paths, settings, callback);
}

}  // namespace vusk
