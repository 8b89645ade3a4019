#include "raw/RawImageData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "color/ColorConversions.h"
#include "core/MemoryManager.h"
#include "core/PageRelease.h"
#include "filters/FilterBuffers.h"
#include "filters/GuidedFilter.h"
#include "filters/PixelLoops.h"
#include "filters/ResizeArea.h"
#include "io/ImageMetadata.h"
#include "raw/DenoiseDemosaic.h"
#include "raw/DenoiseDemosaicSteps.h"
#include "raw/GreenEquilibrate.h"

namespace vusk {

namespace {

constexpr float kUnit = 1.0f / 65535.0f;
// Detail enhancement: the guided filter's radius per column of the frame and
// its edge threshold, and the strength at noise level 1.
constexpr float kDetailRadiusPerColumn = 0.0009292036f;
constexpr float kDetailSigma = 0.042f;
constexpr float kDetailStrength = 0.3f;
// Rows of a band of the banded Bayer demosaic: its margins add a sixteenth.
constexpr int kDemosaicBandRows = 256;

void divideMultipliers(PixelRGB<float>& p, const float inv[3]) {
    p.r *= inv[0];
    p.g *= inv[1];
    p.b *= inv[2];
}

}  // namespace

// ---- RawImageData

RawImageData::RawImageData(int width_, int height_, _Rect<int> cropRect_,
                           std::shared_ptr<ImageProcessingStatus> status_)
    : width(width_), height(height_), cropRect(cropRect_), status(std::move(status_)) {}

RawImageData::~RawImageData() = default;

void RawImageData::demosaicFast(PixelRGB<float>*) {}

void RawImageData::keepClipThresholds() {
    std::copy(std::begin(clipLevels), std::end(clipLevels), std::begin(clipThresholds_));
    hasClipThresholds_ = true;
}

void RawImageData::checkArea(const _Rect<int>& area, const _ImageData<PixelRGB<float>>* target) const {
    // Beyond the right and bottom edges, a negative origin, an empty area or
    // target would all read outside the data or divide by zero.
    const bool inside = area.x >= 0 && area.y >= 0 && area.width >= 1 && area.height >= 1 &&
                        static_cast<long long>(area.x) + area.width <= width &&
                        static_cast<long long>(area.y) + area.height <= height;
    if (!inside || target == nullptr || target->width() < 1 || target->height() < 1)
        throw std::runtime_error("getPixelsFromArea: incorrect area");
}

bool RawImageData::coversWholeFrame(const _Rect<int>& area, const _ImageData<PixelRGB<float>>& target) const {
    return area == _Rect<int>{0, 0, width, height} && target.size() == _Size<int>{width, height};
}

void RawImageData::placeOutput(const _ImageData<PixelRGB<float>>& source, const _Rect<int>& area,
                               _ImageData<PixelRGB<float>>& target, const float inverseMultipliers[3],
                               bool poll) const {
    // The copy and the division of the multipliers share one pass.
    auto divided = [&](PixelRGB<float>* dst, const PixelRGB<float>* src, int n) {
        for (int x = 0; x < n; ++x)
            dst[x] = {src[x].r * inverseMultipliers[0], src[x].g * inverseMultipliers[1],
                      src[x].b * inverseMultipliers[2]};
    };
    if (area.width == target.width() && area.height == target.height()) {
        forEachRow(target.height(),
                   [&](int y) { divided(target.row(y), source.row(area.y + y) + area.x, target.width()); });
    } else {
        resizeArea(source.data(), target.data(), width, height, target.width(), target.height(),
                   static_cast<float>(area.x), static_cast<float>(area.y), static_cast<float>(area.width),
                   static_cast<float>(area.height));
        forEachRow(target.height(), [&](int y) { divided(target.row(y), target.row(y), target.width()); });
    }
    if (poll) throwIfCanceled();
}

void RawImageData::repairClippedAndMeasure(_ImageData<PixelRGB<float>>& image, float mulR, float mulG, float mulB,
                                           bool pollPerRow) {
    // Only green is compared after the repair, and only where it changed:
    // the repair keeps those greens as they were, every other pixel is
    // compared with itself.
    ChangedGreens changed;
    extractFlaggedRegions(image.data(), &changed);
    const std::size_t rowStride = static_cast<std::size_t>(std::max(width, 0));

    // The levels are summed over the fully clipped photosites in image
    // order, as one running sum, so they do not depend on the thread count;
    // the rows without one are found in parallel first.
    const std::uint8_t* mask = clippedMask.get();
    const auto fullyClipped = [](std::uint8_t m) { return (m & 15) == 15; };
    std::vector<std::uint8_t> rowHasClipped(static_cast<std::size_t>(std::max(height, 0)), 0);
    forEachRow(height, [&](int y) {
        const std::uint8_t* m = mask + static_cast<std::size_t>(y) * rowStride;
        rowHasClipped[static_cast<std::size_t>(y)] = std::any_of(m, m + width, fullyClipped) ? 1 : 0;
    });
    double sum[3] = {0, 0, 0};
    std::int64_t count = 0;
    for (int y = 0; y < height; ++y) {
        if (!rowHasClipped[static_cast<std::size_t>(y)]) continue;
        const PixelRGB<float>* row = image.row(y);
        const std::uint8_t* m = mask + static_cast<std::size_t>(y) * rowStride;
        for (int x = 0; x < width; ++x) {
            if (!fullyClipped(m[x])) continue;
            sum[0] += row[x].r, sum[1] += row[x].g, sum[2] += row[x].b;
            ++count;
        }
    }

    forEachRow(height, [&](int y) {
        PixelRGB<float>* row = image.row(y);
        const auto* changes = changed.rows.empty() ? nullptr : &changed.rows[static_cast<std::size_t>(y)];
        std::size_t next = 0;
        for (int x = 0; x < width; ++x) {
            PixelRGB<float>& p = row[x];
            // Where the repair changed green, pull toward luminance in
            // proportion to red.
            const float L = luma(p);
            float before = p.g;
            if (changes && next < changes->size() && (*changes)[next].first == x) before = (*changes)[next++].second;
            const float t = std::min(std::max(3.0f * std::fabs(p.g - before), 0.0f), 1.0f);
            const float a = p.r * t;
            p.r += (L - p.r) * a;
            p.g += (L - p.g) * a;
            p.b += (L - p.b) * a;
        }
        if (changes) std::vector<std::pair<int, float>>().swap(changed.rows[static_cast<std::size_t>(y)]);
        if (pollPerRow) throwIfCanceled();
    });
    const float mul[3] = {mulR, mulG, mulB};
    for (int c = 0; c < 3; ++c)
        clipLevels[c] = (count > 0 ? static_cast<float>(sum[c] / static_cast<double>(count)) : 0.0f) / mul[c];
}

// ---- RawImageDataCFA

CfaColorTile RawImageDataCFA::colorTile() const {
    CfaColorTile tile;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) tile.colors[y][x] = static_cast<std::uint8_t>(colorAt(x, y));
    return tile;
}

RawImageDataCFA::RawImageDataCFA(int width_, int height_, _Rect<int> cropRect_,
                                 std::shared_ptr<ImageProcessingStatus> status_, Samples start)
    : RawImageData(width_, height_, cropRect_, std::move(status_)) {
    const std::size_t n = static_cast<std::size_t>(std::max(width_, 0)) * std::max(height_, 0);
    pixels.reset(new std::uint16_t[n]);
    adviseLargePages(pixels.get(), n * sizeof(std::uint16_t));
    if (start == Samples::Zeroed) std::fill_n(pixels.get(), n, std::uint16_t{0});
}

RawImageDataCFA::~RawImageDataCFA() = default;

void RawImageDataCFA::fillMosaicPlane(float* plane, const float mul[3]) const { fillMosaicRows(plane, 0, height, mul); }

void RawImageDataCFA::fillMosaicRows(float* rows, int y0, int y1, const float mul[3]) const {
    const CfaColorTile tile = colorTile();
    forEachRow(y1 - y0, [&](int r) {
        const int y = y0 + r;
        const std::size_t row = static_cast<std::size_t>(y) * width;
        float* out = rows + static_cast<std::size_t>(r) * width;
        // The two (Bayer) or six (X-Trans) factors of this row, repeated.
        float factor[6];
        for (int x = 0; x < 6; ++x) factor[x] = mul[tile.at(x, y)] * kUnit;
        for (int x = 0; x < width; ++x) out[x] = static_cast<float>(pixels[row + x]) * factor[x % 6];
        throwIfCanceled();
    });
}

void RawImageDataCFA::fillUnitPlane(float* plane) const {
    if (!pixels) throw std::runtime_error("demosaicFast: the sensor samples were already released");
    forEachPixelIndex(width, height, [&](std::int64_t i) { plane[i] = static_cast<float>(pixels[i]) * kUnit; });
}

void RawImageDataCFA::getBinnedPixels(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR,
                                      float mulG, float mulB, float, std::shared_ptr<CamerasProfiles::profile_t>) {
    const float qy = static_cast<float>(area.height / target->height());
    const float qx = static_cast<float>(area.width / target->width());
    int threshold[3];
    for (int c = 0; c < 3; ++c)
        threshold[c] = hasClipThresholds_ ? static_cast<int>(clipThresholds_[c] * 65535.0f) : 65536;
    const float mul[3] = {mulR, mulG, mulB};
    const float inv[3] = {1.0f / mulR, 1.0f / mulG, 1.0f / mulB};
    const CfaColorTile tile = colorTile();
    forEachRow(target->height(), [&](int oy) {
        const int y0 = static_cast<int>(static_cast<float>(oy) * qy + static_cast<float>(area.y));
        const int y1 = static_cast<int>(static_cast<float>(oy + 1) * qy + static_cast<float>(area.y));
        PixelRGB<float>* out = target->row(oy);
        for (int ox = 0; ox < target->width(); ++ox) {
            const int x0 = static_cast<int>(static_cast<float>(ox) * qx + static_cast<float>(area.x));
            const int x1 = static_cast<int>(static_cast<float>(ox + 1) * qx + static_cast<float>(area.x));
            std::uint32_t sum[3] = {0, 0, 0};
            int n[3] = {0, 0, 0}, clipped = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint16_t* row = pixels.get() + static_cast<std::size_t>(y) * width;
                for (int x = x0; x < x1; ++x) {
                    const int c = tile.at(x, y);
                    const int v = row[x];
                    clipped += v >= threshold[c];
                    sum[c] += static_cast<std::uint32_t>(v);
                    ++n[c];
                }
            }
            float mean[3];
            for (int c = 0; c < 3; ++c)
                mean[c] = n[c] ? static_cast<float>(sum[c]) * kUnit * mul[c] / static_cast<float>(n[c]) : 0.0f;
            if (clipped > 0 && 2 * clipped >= n[0] + n[1] + n[2]) {
                // A mostly clipped cell becomes neutral once white-balanced.
                const float m = std::max({mean[0], mean[1], mean[2]});
                mean[0] = mean[1] = mean[2] = m;
            }
            PixelRGB<float> p{mean[0], mean[1], mean[2]};
            divideMultipliers(p, inv);
            out[ox] = p;
        }
        throwIfCanceled();
    });
}

void RawImageDataCFA::getPixelsFromArea(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR,
                                        float mulG, float mulB, float noiseLevel,
                                        std::shared_ptr<CamerasProfiles::profile_t> cameraProfile, LensCorrectionData*,
                                        const SarvikExifData*, const DemosaicFunction& demosaic, bool enhanceDetail,
                                        const BandDemosaicFunction& demosaicInBands) {
    checkArea(area, target);
    if (!pixels) throw std::runtime_error("getPixelsFromArea: the sensor samples were already released");
    const int s = previewScale();
    if (area.width >= target->width() * s && area.height >= target->height() * s) {
        getBinnedPixels(area, target, mulR, mulG, mulB, noiseLevel, std::move(cameraProfile));
        return;
    }
    std::lock_guard<std::mutex> oneAtATime(fullRoadMutex_);
    // A target of the whole frame is its own working image; one of another
    // size is resampled from the demosaic, which stays.
    demosaicedImage.reset();
    if (!coversWholeFrame(area, *target))
        demosaicedImage = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{width, height}, TOLVA_RGB);
    _ImageData<PixelRGB<float>>& work = demosaicedImage ? *demosaicedImage : *target;
    const float mul[3] = {mulR, mulG, mulB};
    if (demosaicInBands) {
        // Samples read once go back band by band: a stopped demosaic leaves
        // none to read again either.
        try {
            demosaicInBands(mul, work.data());
        } catch (...) {
            if (releaseSamplesOnceRead) pixels.reset();
            throw;
        }
        if (releaseSamplesOnceRead) pixels.reset();
    } else {
        // One block of an RGB image's size holds the mosaic plane and the
        // demosaic's working planes: given back, it serves the frame-size
        // image the development asks for next.
        const std::size_t n = static_cast<std::size_t>(width) * height;
        PoolBlock scratch(3 * n * sizeof(float));
        float* plane = scratch.as<float>();
        fillMosaicPlane(plane, mul);
        if (releaseSamplesOnceRead) pixels.reset();
        demosaic(plane, plane + n, work.data(), width, height, noiseLevel);
        // Nothing of the block is read after the demosaic.
        releasePages(plane, 0, 3 * n * sizeof(float));
    }
    throwIfCanceled();
    if (enhanceDetail) enhanceDetailOf(work, noiseLevel);
    if (clippedMask) repairClippedAndMeasure(work, mulR, mulG, mulB, true);
    const float inv[3] = {1.0f / mulR, 1.0f / mulG, 1.0f / mulB};
    placeOutput(work, area, *target, inv, true);
}

void RawImageDataCFA::enhanceDetailOf(_ImageData<PixelRGB<float>>& image, float noiseLevel) const {
    const float k = noiseLevel > 0.0f ? (1.0f / noiseLevel) * kDetailStrength * (1.0f / noiseLevel) : kDetailStrength;
    auto encoded = image.copy();
    PixelRGB<float>* O = encoded->data();
    PixelRGB<float>* D = image.data();
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        O[i] = {linearToSrgb(O[i].r), linearToSrgb(O[i].g), linearToSrgb(O[i].b)};
    });
    throwIfCanceled();
    guidedFilter(O, D, static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                 static_cast<float>(width) * kDetailRadiusPerColumn, kDetailSigma);
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        // The overlay of one blend value, taken from red, on every channel.
        const float b = 0.5f + 4.0f * k * (O[i].r - D[i].r);
        auto overlay = [b](float o) {
            const float v = o < 0.5f ? 2.0f * o * b : 1.0f - 2.0f * (1.0f - o) * (1.0f - b);
            return srgbToLinear(v);
        };
        D[i] = {overlay(O[i].r), overlay(O[i].g), overlay(O[i].b)};
    });
    throwIfCanceled();
}

void RawImageDataCFA::balanceGreenRows() {
    if (width <= 12 || height <= 12) return;
    double sum[2] = {0, 0};
    long long count[2] = {0, 0};
    for (int y = 6; y <= height - 7; ++y) {
        const int c = colorAt(6, y);
        const int x0 = (c & 1) ? 6 : 7;
        for (int x = x0; x < width - 6; x += 2)
            sum[y & 1] += static_cast<float>(pixels[static_cast<std::size_t>(y) * width + x]) * kUnit;
        count[y & 1] += ((c & 1) - 12 + width) / 2;
    }
    for (int k = 0; k < 2; ++k)
        if (count[k] == 0 || sum[k] == 0) count[k] = 1, sum[k] = 1.0;
    const double mean[2] = {sum[0] / count[0], sum[1] / count[1]};
    const double target = (mean[0] + mean[1]) * 0.5;
    for (int y = 6; y <= height - 7; ++y) {
        const double s = target * (1.0 / mean[y & 1]);
        const int x0 = (colorAt(6, y) & 1) ? 6 : 7;
        for (int x = x0; x < width - 6; x += 2) {
            std::uint16_t& v = pixels[static_cast<std::size_t>(y) * width + x];
            v = static_cast<std::uint16_t>(std::clamp(std::trunc(v * s), 0.0, 65535.0));
        }
    }
}

// ---- Bayer

RawImageDataCFABayer::RawImageDataCFABayer(int width_, int height_, _Rect<int> cropRect_, int redX_, int redY_,
                                           std::shared_ptr<ImageProcessingStatus> status_, Samples start)
    : RawImageDataCFA(width_, height_, cropRect_, std::move(status_), start), redX(redX_), redY(redY_) {}

void RawImageDataCFABayer::getPixelsFromArea(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR,
                                             float mulG, float mulB, bool enhanceDetail, float noiseLevel,
                                             const NoiseProfile* noiseProfile,
                                             std::shared_ptr<CamerasProfiles::profile_t> profile,
                                             LensCorrectionData* lensCorrection, const SarvikExifData* exif) {
    // A positive noise level takes the denoising path; otherwise the plain
    // green-equilibrating demosaic, in the plane and its green copy only, so
    // the rest of the scratch block keeps its pages unmapped until the
    // frame-size image that takes it next.
    const DemosaicFunction demosaic = [&, this](float* plane, float* scratch, PixelRGB<float>* out, int w, int h,
                                                float level) {
        if (level > 0.0f)
            CFABayerDenoiseAndInterpolate(plane, out, w, h, redX, redY, level, noiseProfile, status, whtDenoise,
                                          lensCorrection, exif);
        else
            greenEquilibrateOverwriting(plane, out, w, h, redX, redY, status, scratch);
    };
    // Without the denoising the demosaic goes a band at a time, straight
    // from the samples, whose rows above the band go back as it moves down
    // when they are read only once.
    const BandDemosaicFunction inBands = [this](const float* mul, PixelRGB<float>* out) {
        // The pages of idle pool blocks (the mask's temporaries) would stay
        // resident beside the picture the bands fill.
        MemoryManager::instance()->releaseIdlePages();
        const std::size_t w = static_cast<std::size_t>(width);
        denoise_demosaic::greenEquilibrateBandsInto(
            width, height, redX, redY, kDemosaicBandRows,
            [&](float* rows, int y0, int y1) {
                if (releaseSamplesOnceRead)
                    releasePages(pixels.get(), 0, static_cast<std::uint64_t>(y0) * w * sizeof(std::uint16_t));
                fillMosaicRows(rows, y0, y1, mul);
            },
            out, status);
        // The bands' buffers, idle in the pool, would stay resident beside the picture.
        MemoryManager::instance()->releaseIdlePages();
    };
    RawImageDataCFA::getPixelsFromArea(area, target, mulR, mulG, mulB, noiseLevel, std::move(profile), lensCorrection,
                                       exif, demosaic, enhanceDetail,
                                       noiseLevel > 0.0f ? BandDemosaicFunction{} : inBands);
    throwIfCanceled();
}

void RawImageDataCFABayer::demosaicFast(PixelRGB<float>* target) {
    FilterBuffer<float> plane(static_cast<std::size_t>(width) * height);
    fillUnitPlane(plane.get());
    demosaicBayerBilinear(target, plane.get(), width, height, redX, redY, status);
}

// ---- X-Trans

RawImageDataCFAXTrans::RawImageDataCFAXTrans(int width_, int height_, _Rect<int> cropRect_, const char pattern[6][6],
                                             std::shared_ptr<ImageProcessingStatus> status_)
    : RawImageDataCFA(width_, height_, cropRect_, std::move(status_)) {
    std::memcpy(xtransPattern, pattern, sizeof(xtransPattern));
}

void RawImageDataCFAXTrans::getPixelsFromArea(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR,
                                              float mulG, float mulB, bool enhanceDetail, float noiseLevel,
                                              const NoiseProfile*, std::shared_ptr<CamerasProfiles::profile_t> profile,
                                              LensCorrectionData* lensCorrection, const SarvikExifData* exif) {
    // The mosaic plane is laid out in the picture's own memory, and the
    // samples go back once it is filled. The pages of idle pool blocks (the
    // mask's temporaries before, the demosaic's bands after) would otherwise
    // stay resident beside the picture.
    const BandDemosaicFunction overPlane = [&, this](const float* mul, PixelRGB<float>* out) {
        MemoryManager::instance()->releaseIdlePages();
        fillMosaicPlane(reinterpret_cast<float*>(out), mul);
        if (releaseSamplesOnceRead) pixels.reset();
        CFAXTransDenoiseAndInterpolateOverPlane(out, width, height, xtransPattern, noiseLevel, status, whtDenoise,
                                                lensCorrection, exif ? *exif : SarvikExifData{});
        MemoryManager::instance()->releaseIdlePages();
    };
    RawImageDataCFA::getPixelsFromArea(area, target, mulR, mulG, mulB, noiseLevel, std::move(profile), lensCorrection,
                                       exif, DemosaicFunction{}, enhanceDetail, overPlane);
    throwIfCanceled();
}

void RawImageDataCFAXTrans::demosaicFast(PixelRGB<float>* target) {
    FilterBuffer<float> plane(static_cast<std::size_t>(width) * height);
    fillUnitPlane(plane.get());
    interpolateXTransFast(plane.get(), target, width, height, xtransPattern);
}

// ---- RGB

RawImageDataRGB::RawImageDataRGB(int width_, int height_, _Rect<int> cropRect_,
                                 std::shared_ptr<ImageProcessingStatus> status_)
    : RawImageData(width_, height_, cropRect_, std::move(status_)),
      pixels(reinterpret_cast<PixelRGB<float>*>(MemoryManager::instance()->allocate(
          sizeof(PixelRGB<float>) * static_cast<std::uint64_t>(std::max(width_, 0)) * std::max(height_, 0)))) {}

RawImageDataRGB::~RawImageDataRGB() = default;

void RawImageDataRGB::PoolRelease::operator()(PixelRGB<float>* p) const {
    MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(p));
}

void RawImageDataRGB::getPixelsFromArea(const _Rect<int>& area, _ImageData<PixelRGB<float>>* target, float mulR,
                                        float mulG, float mulB, bool, float, const NoiseProfile*,
                                        std::shared_ptr<CamerasProfiles::profile_t>, LensCorrectionData*,
                                        const SarvikExifData*) {
    checkArea(area, target);
    const float inv[3] = {1.0f / mulR, 1.0f / mulG, 1.0f / mulB};
    if (!clippedMask && area.width == target->width() && area.height == target->height()) {
        // Without a repair the multipliers cancel: the rows are copied.
        forEachRow(target->height(), [&](int y) {
            const PixelRGB<float>* src = pixels.get() + static_cast<std::size_t>(area.y + y) * width + area.x;
            std::memcpy(target->row(y), src, sizeof(PixelRGB<float>) * static_cast<std::size_t>(target->width()));
        });
        throwIfCanceled();
        return;
    }
    std::lock_guard<std::mutex> oneAtATime(fullRoadMutex_);
    // A target of the whole frame is its own working image: the repair runs
    // in it and the multipliers are divided out in place.
    std::optional<_ImageData<PixelRGB<float>>> separate;
    if (!coversWholeFrame(area, *target)) separate.emplace(_Size<int>{width, height}, TOLVA_RGB);
    _ImageData<PixelRGB<float>>& work = separate ? *separate : *target;
    forEachRow(height, [&](int y) {
        const PixelRGB<float>* src = pixels.get() + static_cast<std::size_t>(y) * width;
        PixelRGB<float>* dst = work.row(y);
        for (int x = 0; x < width; ++x) dst[x] = {src[x].r * mulR, src[x].g * mulG, src[x].b * mulB};
        throwIfCanceled();
    });
    if (clippedMask) repairClippedAndMeasure(work, mulR, mulG, mulB, false);
    placeOutput(work, area, *target, inv, false);
}

}  // namespace vusk
