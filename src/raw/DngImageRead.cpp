#include "raw/DngImageRead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <utility>

#include "color/ColorConversions.h"
#include "color/TemperatureTint.h"
#include "core/ImageProcessingStatus.h"
#include "core/MemoryManager.h"
#include "filters/PixelLoops.h"
#include "formats/TiffWriter.h"
#include "frame/Log.h"
#include "frame/Profiler.h"
#include "io/ExifReader.h"
#include "profiles/DefaultToneCurve.h"
#include "profiles/DngTags.h"
#include "raw/DngNegative.h"
#include "raw/DngOpaqueCrop.h"
#include "raw/GreenEquilibrate.h"

namespace vusk {

namespace {

// A curve on 0..1 as a dense table, linear between entries; the input must
// already be in 0..1.
class UnitCurveTable {
public:
    static constexpr int kSteps = 16384;
    template <typename F>
    explicit UnitCurveTable(F f) : table_(kSteps + 2) {
        for (int i = 0; i <= kSteps; ++i) table_[i] = f(static_cast<float>(i) / kSteps);
        table_[kSteps + 1] = table_[kSteps];
    }
    float operator()(float v) const {
        const float at = v * kSteps;
        const int i = static_cast<int>(at);
        const float frac = at - static_cast<float>(i);
        return table_[i] + frac * (table_[i + 1] - table_[i]);
    }

private:
    std::vector<float> table_;
};

// The reader's failure line: the signature and the message on standard error,
// and in the log.
// The line names the function for a reader of the log file; the user gets the
// reason in words from the caller.
void reportDngError(const char* signature, const char* message) {
    LogFileNote(LogMessageType::Error, std::string(signature) + " " + message);
}

// Whether the file begins with a TIFF header of either byte order.
bool startsAsTiff(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char head[4] = {};
    if (!file.read(head, 4)) return false;
    return (head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
           (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42);
}

// The renderer's exposure, added to the file's baseline exposure.
constexpr double kRenderExposure = -1.0;
// The white the renderer takes when the file states neither a neutral nor a
// white chromaticity: D55.
constexpr dng_xy kD55{0.3324, 0.3474};

// Writes "<label>: <seconds> sec" on standard error when it goes out of scope
// (and into the log, so a quiet host keeps its terminal clean).
class DngStageTimer {
public:
    explicit DngStageTimer(const char* label) : label_(label) { timer_.start(); }
    ~DngStageTimer() {
        char line[96];
        std::snprintf(line, sizeof line, "%s: %0.3f sec", label_, timer_.elapsedSec());
        LogConsoleLine(LogMessageType::Performance, line, true);
    }
    DngStageTimer(const DngStageTimer&) = delete;
    DngStageTimer& operator=(const DngStageTimer&) = delete;

private:
    const char* label_;
    HighResTimer timer_;
};

// The exposure-tone function for exposure -1: halves the shadows and bends
// the rest so that 1 stays 1.
inline float exposureTone(float value) {
    const double v = value;
    constexpr double a = 8.0 / 9.0, b = 1.0 / 18.0, c = 1.0 / 18.0;
    return static_cast<float>(v <= 0.25 ? v * 0.5 : (a * v + b) * v + c);
}

// The tone curve on the largest and smallest channel, the middle one placed
// between them as before, so hues keep their place.
template <typename Curve>
inline void rgbTone(float& r, float& g, float& b, const Curve& curve) {
    auto tone3 = [&](float& hi, float& mid, float& lo) {
        const float h = curve(hi), l = curve(lo);
        mid = hi > lo ? l + (h - l) * (mid - lo) / (hi - lo) : h;
        hi = h;
        lo = l;
    };
    if (r >= g) {
        if (g >= b)
            tone3(r, g, b);
        else if (r >= b)
            tone3(r, b, g);
        else
            tone3(b, r, g);
    } else {
        if (r >= b)
            tone3(g, r, b);
        else if (g >= b)
            tone3(g, b, r);
        else
            tone3(b, g, r);
    }
}

// Mask samples as bytes, 255 fully opaque.
std::vector<std::uint8_t> maskBytes(const DngSamples& mask, const DngPixelLayout& layout) {
    const double full =
        layout.sampleFormat == kDngSampleFloat ? 1.0 : std::ldexp(1.0, static_cast<int>(layout.bitsPerSample)) - 1.0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(mask.width()) * mask.height());
    forEachRow(mask.height(), [&](int y) {
        const float* src = mask.row(y);
        std::uint8_t* dst = bytes.data() + static_cast<std::size_t>(y) * mask.width();
        for (int x = 0; x < mask.width(); ++x) {
            const double v = src[static_cast<std::size_t>(x) * mask.channels()] / full;
            dst[x] = static_cast<std::uint8_t>(std::lround(255.0 * std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0)));
        }
    });
    return bytes;
}

// The mask over the rendered crop, turned upright like the rendering; empty
// when the mask covers neither the stored image, its active area nor its crop.
std::vector<std::uint8_t> uprightMask(const std::vector<std::uint8_t>& mask, _Size<int> maskSize, const DngNegative& n,
                                      _Rect<int> crop) {
    const _Rect<int>& area = n.linearization.activeArea;
    _Point<int> origin;
    if (maskSize == crop.size()) {
        origin = {0, 0};
    } else if (maskSize == (_Size<int>{static_cast<int>(n.rawLayout.width), static_cast<int>(n.rawLayout.height)})) {
        origin = {area.x + crop.x, area.y + crop.y};
    } else if (!area.isEmptyRect() && maskSize == area.size()) {
        origin = {crop.x, crop.y};
    } else {
        return {};
    }
    const bool swap = dngOrientationSwapsSize(n.orientation);
    const int outW = swap ? crop.height : crop.width, outH = swap ? crop.width : crop.height;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(outW) * outH);
    forEachRow(outH, [&](int y) {
        for (int x = 0; x < outW; ++x) {
            const _Point<int> s = dngStoredPoint(n.orientation, x, y, crop.width, crop.height);
            out[static_cast<std::size_t>(y) * outW + x] =
                mask[static_cast<std::size_t>(origin.y + s.y) * maskSize.width + origin.x + s.x];
        }
    });
    return out;
}

// Stage 3: the linear samples as camera RGB of the active area.
std::shared_ptr<ImageDataRGBf> interpolate(const DngSamples& linear, const DngNegative& n) {
    auto rgb = std::make_shared<ImageDataRGBf>(_Size<int>{linear.width(), linear.height()}, TOLVA_RGB);
    if (n.photometric == kDngPhotometricCfa) {
        greenEquilibrate(linear.data(), rgb->data(), linear.width(), linear.height(), n.redX, n.redY, nullptr);
    } else if (linear.channels() == 3) {
        forEachPixelIndex(linear.width(), linear.height(), [&](std::int64_t i) {
            const float* s = linear.data() + 3 * i;
            rgb->data()[i] = {s[0], s[1], s[2]};
        });
    } else {
        forEachPixelIndex(linear.width(), linear.height(),
                          [&](std::int64_t i) { rgb->data()[i] = PixelRGB<float>(linear.data()[i]); });
    }
    return rgb;
}

// Camera RGB of the crop to TolvaRGB in place: the profile's matrix at the
// as-shot white, the exposure ramp, the tone curve and the sRGB curve.
void render(ImageDataRGBf& image, _Rect<int> crop, const DngNegative& n) {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const bool grey = n.photometric == kDngPhotometricLinearRaw && n.rawLayout.samplesPerPixel == 1;
    double exposure = n.baselineExposure + kRenderExposure;
    std::shared_ptr<DCPData::curve_t> toneCurve;
    if (!grey) {
        if (!n.profile) throw DngFormatError("colour image without a colour matrix");
        DCPData dcp(n.profile);
        dng_xy white = kD55;
        if (!n.cameraNeutral.isEmpty())
            white = dcp.neutralToXY(n.cameraNeutral);
        else if (n.asShotWhiteXY)
            white = *n.asShotWhiteXY;
        dcp.setWhiteXY(static_cast<float>(white.x), static_cast<float>(white.y));
        const dng_matrix& toProPhoto = dcp.cameraToProPhoto;
        if (toProPhoto.rows() != 3 || toProPhoto.cols() != 3) throw DngFormatError("camera matrix is not 3 x 3");
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[3 * r + c] = static_cast<float>(toProPhoto[r][c]);
        toneCurve = n.profile->toneCurve;
        // The profile's own curve carries its exposure offset; the default one does not.
        if (!toneCurve) exposure += n.profileTags.baselineExposureOffset;
    }
    const float scale = static_cast<float>(std::exp2(exposure));
    // Both curves work on 0..1 only here, so dense tables stand for them.
    const UnitCurveTable tone([&](float v) { return toneCurve ? toneCurve->evaluate(v) : applyDefaultToneCurve(v); });
    const UnitCurveTable srgb([](float v) { return linearToSrgb(v); });
    forEachRow(crop.height, [&](int y) {
        PixelRGB<float>* p = image.row(crop.y + y) + crop.x;
        for (int x = 0; x < crop.width; ++x, ++p) {
            float r = clampUnit(scale * (m[0] * p->r + m[1] * p->g + m[2] * p->b));
            float g = clampUnit(scale * (m[3] * p->r + m[4] * p->g + m[5] * p->b));
            float b = clampUnit(scale * (m[6] * p->r + m[7] * p->g + m[8] * p->b));
            rgbTone(r, g, b, tone);
            *p = {srgb(r), srgb(g), srgb(b)};
        }
    });
}

std::shared_ptr<ImageDataRGBf> renderNegative(const DngNegative& n, const ImageProcessingStatus* stop) {
    if (!n.unrenderable.empty()) throw DngUnsupported(n.unrenderable);
    // X-Trans data develop on the raw road only.
    if (n.photometric == kDngPhotometricCfa && n.cfaSize != 2)
        throw DngUnsupported("only 2 x 2 Bayer patterns are rendered");
    const std::span<const std::uint8_t> file = n.reader.data();

    std::vector<std::uint8_t> mask;
    _Size<int> maskSize;
    if (n.maskLayout) {
        DngStageTimer timer("Transparency mask read time");
        const auto samples = decodeDngPixels(file.data(), file.size(), *n.maskLayout, stop);
        mask = maskBytes(*samples, *n.maskLayout);
        maskSize = {samples->width(), samples->height()};
    }

    // Integer data that is not deflate goes to the raw importer first, as it
    // knows more encodings; what it declines, our decoder reads.
    const DngPixelLayout& layout = n.rawLayout;
    std::unique_ptr<DngSamples> stored;
    DngLinearization linearization = n.linearization;
    if (layout.sampleFormat == kDngSampleUnsigned && layout.compression != kDngCompressionDeflate &&
        layout.compression != kDngCompressionDeflateOld) {
        stored = decodeDngPixelsWithRawImporter(file.data(), file.size(), layout, stop);
        // Its values have been through the table already.
        if (stored) linearization.table.clear();
    }
    if (!stored) stored = decodeDngPixels(file.data(), file.size(), layout, stop);
    throwIfCanceled(stop);
    std::unique_ptr<DngSamples> linear;
    {
        DngStageTimer timer("Linearization time");
        linear =
            linearizeDngSamples(*stored, linearization, layout.bitsPerSample, layout.sampleFormat == kDngSampleFloat);
    }

    throwIfCanceled(stop);
    std::shared_ptr<ImageDataRGBf> stage3;
    {
        DngStageTimer timer("Interpolate time");
        stage3 = interpolate(*linear, n);
    }
    linear.reset();
    throwIfCanceled(stop);

    const _Rect<int> crop = n.defaultCropArea();
    {
        DngStageTimer timer("Render time");
        render(*stage3, crop, n);
    }

    const bool swap = dngOrientationSwapsSize(n.orientation);
    const int width = swap ? crop.height : crop.width, height = swap ? crop.width : crop.height;
    _Rect<int> opaque;
    if (n.maskLayout) {
        DngStageTimer timer("Finding crop rect");
        const std::vector<std::uint8_t> upright = uprightMask(mask, maskSize, n, crop);
        if (!upright.empty()) opaque = findOpaqueCropRect(upright.data(), width, height);
    }
    if (opaque.isEmptyRect()) opaque = {0, 0, width, height};

    // Orientation, crop and the exposure-tone step in one pass.
    auto image = std::make_shared<ImageDataRGBf>(opaque.size(), TOLVA_RGB);
    forEachRow(opaque.height, [&](int y) {
        PixelRGB<float>* out = image->row(y);
        for (int x = 0; x < opaque.width; ++x) {
            const _Point<int> s = dngStoredPoint(n.orientation, opaque.x + x, opaque.y + y, crop.width, crop.height);
            const PixelRGB<float>& p = stage3->at(crop.x + s.x, crop.y + s.y);
            out[x] = {exposureTone(p.r), exposureTone(p.g), exposureTone(p.b)};
        }
    });
    image->setLoadState(FULL_LOADED);
    return image;
}

}  // namespace

std::shared_ptr<ImageMetadata> makeDngMetadata(const std::string& path, const DngNegative& negative) {
    std::shared_ptr<ImageMetadata> metadata = getMetadata(path);
    if (!metadata) metadata = std::make_shared<ImageMetadata>();
    SarvikExifData& record = metadata->cameraRecord;
    record.isRenderedDng = true;
    record.isRaw = false;
    if (negative.profile && !negative.cameraNeutral.isEmpty()) {
        auto dcp = std::make_shared<DCPData>(negative.profile);
        const dng_xy white = dcp->neutralToXY(negative.cameraNeutral);
        dcp->setWhiteXY(static_cast<float>(white.x), static_cast<float>(white.y));
        double temperature = 0.0, tint = 0.0;
        xyToTemperatureTintD(white.x, white.y, &temperature, &tint);
        record.WBTemperature = static_cast<float>(temperature);
        record.WBTint = static_cast<float>(tint);
        record.dcp = std::move(dcp);
    }
    return metadata;
}

DngReadResult dngImageRead(std::string path) { return dngImageRead(std::move(path), nullptr); }

DngReadResult dngImageRead(std::string path, std::string* failureReason, const ImageProcessingStatus* stop) {
    const auto failed = [&](ImageReaderErrorCode code, const char* message, std::string reason) -> DngReadResult {
        reportDngError(__PRETTY_FUNCTION__, message);
        if (failureReason) *failureReason = std::move(reason);
        return {code, nullptr, nullptr};
    };
    try {
        std::unique_ptr<DngNegative> negative;
        std::string structure;
        try {
            negative = openDngNegative(path);
        } catch (const TiffError& e) {
            structure = e.what();
        }
        // A file that is no TIFF at all is for the code to describe; a TIFF
        // whose structure breaks off is damaged.
        if (!negative)
            return failed(READ_FAILED, "DNG Error: Bad Format",
                          structure.empty() || !startsAsTiff(path) ? std::string() : "damaged: " + structure);
        auto image = renderNegative(*negative, stop);
        auto metadata = makeDngMetadata(path, *negative);
        return {OK, std::move(image), std::move(metadata)};
    } catch (const ImageProcessingStatus::cancelException&) {
        return {CANCELLED, nullptr, nullptr};
    } catch (const DngUnsupported& e) {
        return failed(READ_FAILED, "DNG Error: Bad Format", std::string("cannot decode: ") + e.what());
    } catch (const DngFormatError& e) {
        return failed(READ_FAILED, "DNG Error: Bad Format", std::string("damaged: ") + e.what());
    } catch (const TiffError& e) {
        return failed(READ_FAILED, "DNG Error: Bad Format", std::string("damaged: ") + e.what());
    } catch (const std::bad_alloc&) {
        return failed(UNKNOWN_ERROR, "DNG Unknown Error", "cannot decode: out of memory");
    } catch (const std::exception& e) {
        return failed(UNKNOWN_ERROR, "DNG Unknown Error", std::string("cannot decode: ") + e.what());
    } catch (...) {
        return failed(UNKNOWN_ERROR, "DNG Unknown Error", "cannot decode");
    }
}

_Size<int> dngImageGetSize(const std::string& path) {
    try {
        const std::unique_ptr<DngNegative> n = openDngNegative(path);
        if (!n) return {};
        const int w = static_cast<int>(n->cropWidth), h = static_cast<int>(n->cropHeight);
        return dngOrientationSwapsSize(n->orientation) ? _Size<int>{h, w} : _Size<int>{w, h};
    } catch (...) {
        // Anything the file does not hold answers the empty size, silently.
        return {};
    }
}

namespace {

void setMatrix(TiffWriter::Directory& d, std::uint16_t tag, const dng_matrix& m) {
    if (m.isEmpty()) return;
    std::vector<double> values;
    for (std::uint32_t r = 0; r < m.rows(); ++r)
        for (std::uint32_t c = 0; c < m.cols(); ++c) values.push_back(m[r][c]);
    d.setSRationals(tag, values);
}

}  // namespace

bool extractDngCameraProfile(std::string dngPath, std::string profilePath) {
    using namespace dng_tag;
    try {
        std::unique_ptr<DngNegative> n;
        try {
            n = openDngNegative(dngPath);
        } catch (const TiffError&) {
        } catch (const DngFormatError&) {
        }
        if (!n || !n->profile) return false;
        const DngCameraProfile& p = n->profileTags;
        TiffWriter writer(TiffWriter::kCameraProfileMagic);
        TiffWriter::Directory& d = writer.addDirectory();
        if (!n->uniqueCameraModel.empty()) d.setAscii(kUniqueCameraModel, n->uniqueCameraModel);
        if (!p.name.empty()) d.setAscii(kProfileName, p.name);
        if (p.calibrationIlluminant1)
            d.setShort(kCalibrationIlluminant1, static_cast<std::uint16_t>(p.calibrationIlluminant1));
        if (p.calibrationIlluminant2)
            d.setShort(kCalibrationIlluminant2, static_cast<std::uint16_t>(p.calibrationIlluminant2));
        setMatrix(d, kColorMatrix1, p.colorMatrix1);
        setMatrix(d, kColorMatrix2, p.colorMatrix2);
        setMatrix(d, kForwardMatrix1, p.forwardMatrix1);
        setMatrix(d, kForwardMatrix2, p.forwardMatrix2);
        setMatrix(d, kReductionMatrix1, p.reductionMatrix1);
        setMatrix(d, kReductionMatrix2, p.reductionMatrix2);
        if (!p.hueSatData1.empty()) {
            d.setLongs(kProfileHueSatMapDims, {p.hueSatDivisions[0], p.hueSatDivisions[1], p.hueSatDivisions[2]});
            d.setFloats(kProfileHueSatMapData1, p.hueSatData1);
            if (!p.hueSatData2.empty()) d.setFloats(kProfileHueSatMapData2, p.hueSatData2);
            if (p.hueSatMapEncoding) d.setLong(kProfileHueSatMapEncoding, p.hueSatMapEncoding);
        }
        if (!p.lookTableData.empty()) {
            d.setLongs(kProfileLookTableDims,
                       {p.lookTableDivisions[0], p.lookTableDivisions[1], p.lookTableDivisions[2]});
            d.setFloats(kProfileLookTableData, p.lookTableData);
            if (p.lookTableEncoding) d.setLong(kProfileLookTableEncoding, p.lookTableEncoding);
        }
        if (!p.toneCurve.empty()) d.setFloats(kProfileToneCurve, p.toneCurve);
        if (p.baselineExposureOffset != 0.0) d.setSRationals(kBaselineExposureOffset, {p.baselineExposureOffset});
        return writer.writeFile(profilePath);
    } catch (...) {
        reportDngError(__PRETTY_FUNCTION__, "DNG Unknown Error");
        return false;
    }
}

}  // namespace vusk
