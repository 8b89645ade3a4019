#include "raw/DngRawOpening.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <span>

#include <libraw/libraw.h>

#include "io/ExifReader.h"
#include "profiles/DngCameraProfile.h"
#include "profiles/DngTags.h"
#include "raw/CameraOutputSize.h"
#include "raw/DngLinearization.h"
#include "raw/DngNegative.h"
#include "raw/DngPixelDecoder.h"
#include "raw/RawImageLibRaw.h"
#include "raw/RawImporter.h"

namespace vusk {

namespace {

// The smallest side the demosaic paths take: a whole X-Trans tile.
constexpr int kMinSide = 6;
// The analog balance entry of the DNG's main directory.
constexpr std::uint16_t kAnalogBalanceTag = 50727;

// LibRaw's flip of a TIFF orientation (0 none, 3 half turn, 5 and 6 quarter
// turns; the mirrored ones as LibRaw names them, which the transfers take as 0).
int libRawFlip(int orientation) { return "50132467"[orientation & 7] - '0'; }

std::string tagText(const TiffReader& r, const TiffIfd& ifd, std::uint16_t tag) {
    const TiffEntry* e = ifd.find(tag);
    std::string text = e ? r.text(*e) : std::string();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The shot as LibRaw reads it from the file's EXIF block: 0 where it says nothing.
CameraShot shotFromExif(const Exiv2::ExifData* exif) {
    CameraShot shot;
    if (!exif) return shot;
    const SarvikExifData parsed = parseExifData(*exif);
    const auto known = [](float v) { return v > 0.0f ? v : 0.0f; };
    shot.aperture = known(parsed.fNumber);
    shot.shutter = known(parsed.shutterSpeed);
    shot.isoSpeed = known(parsed.isoSpeed);
    shot.focalLength = known(parsed.focalLen);
    shot.minFocalLength = known(parsed.minFocalLen);
    shot.maxFocalLength = known(parsed.maxFocalLen);
    return shot;
}

// LibRaw's daylight multipliers of a file without a neutral: the inverse of
// each camera colour's response to the white of linear sRGB, through the
// colour matrix (the daylight one of two) and the analog balance.
void daylightMultipliers(const DngCameraProfile& tags, const dng_vector& analogBalance, float multipliers[4]) {
    const bool secondIsDaylight = !tags.colorMatrix2.isEmpty() && tags.calibrationIlluminant2 == 21;
    const dng_matrix& m = secondIsDaylight ? tags.colorMatrix2 : tags.colorMatrix1;
    if (m.rows() != 3 || m.cols() != 3) return;
    static constexpr double kXyzFromSrgb[3][3] = {
        {0.4124564, 0.3575761, 0.1804375}, {0.2126729, 0.7151522, 0.0721750}, {0.0193339, 0.1191920, 0.9503041}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        double response = 0.0;
        for (int j = 0; j < 3; ++j)
            for (std::uint32_t k = 0; k < 3; ++k) response += analogBalance[i] * m[i][k] * kXyzFromSrgb[k][j];
        if (response > 0.00001) multipliers[i] = static_cast<float>(1.0 / response);
    }
}

float largestOf(const DngSamples& samples) {
    const float* data = samples.data();
    const std::size_t count = static_cast<std::size_t>(samples.width()) * samples.height();
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, count, 65536), 0.0f,
        [data](const tbb::blocked_range<std::size_t>& r, float m) {
            for (std::size_t i = r.begin(); i < r.end(); ++i) m = std::max(m, data[i]);
            return m;
        },
        [](float a, float b) { return std::max(a, b); });
}

}  // namespace

std::optional<DngRawOpening> openDngWithoutLibRaw(const std::string& path,
                                                  std::shared_ptr<ImageProcessingStatus> status) {
    std::unique_ptr<DngNegative> n;
    std::unique_ptr<DngSamples> linear;
    try {
        n = openDngNegative(path);
        if (!n || !n->unrenderable.empty() || n->photometric != kDngPhotometricCfa) return std::nullopt;
        const std::span<const std::uint8_t> file = n->reader.data();
        const std::unique_ptr<DngSamples> stored =
            decodeDngPixels(file.data(), file.size(), n->rawLayout, status.get());
        linear = linearizeDngSamples(*stored, n->linearization, n->rawLayout.bitsPerSample,
                                     n->rawLayout.sampleFormat == kDngSampleFloat);
    } catch (const std::exception&) {
        // What the decoder cannot read stays the DNG reader's to report.
        return std::nullopt;
    }
    if (linear->channels() != 1) return std::nullopt;
    const int W = linear->width(), H = linear->height();
    if (W < kMinSide || H < kMinSide)
        throw RawFileUnreadable("Cannot unpack file: '" + path + "'",
                                "cannot decode: the mosaic of " + std::to_string(W) + " x " + std::to_string(H) +
                                    " sites is too small, a side needs " + std::to_string(kMinSide));

    DngRawOpening o;
    const TiffReader& r = n->reader;
    const TiffIfd& main = r.ifds()[0];
    o.maker = tagText(r, main, dng_tag::kMake);
    o.model = tagText(r, main, dng_tag::kModel);
    RawImageLibRaw::fixFujifilmModelName(o.maker, o.model);
    const int flip = libRawFlip(n->orientation);
    const bool quarterTurn = flip == 5 || flip == 6;

    const _Rect<int> rect = readDngCropRect(path);
    const bool fits = rect.x >= 0 && rect.y >= 0 && static_cast<long long>(rect.x) + rect.width <= W &&
                      static_cast<long long>(rect.y) + rect.height <= H;
    o.cropRect = fits ? cropInOutputOrientation(flip, W, H, rect) : _Rect<int>{};

    o.analogBalance = dng_vector(4);
    for (std::uint32_t i = 0; i < 4; ++i) o.analogBalance[i] = 1.0;
    if (const TiffEntry* e = main.find(kAnalogBalanceTag); e && e->count >= 3) {
        const std::vector<double> balance = r.numbers(*e);
        for (std::uint32_t i = 0; i < 3; ++i)
            if (std::isfinite(balance[i]) && balance[i] > 0.0) o.analogBalance[i] = balance[i];
    }
    // LibRaw's multipliers are the inverse neutral, with none for the
    // fourth colour of a three-colour file.
    if (!n->cameraNeutral.isEmpty() && n->cameraNeutral.count() == 3) {
        for (std::uint32_t c = 0; c < 3; ++c) o.multipliers[c] = static_cast<float>(1.0 / n->cameraNeutral[c]);
    } else {
        daylightMultipliers(n->profileTags, o.analogBalance, o.multipliers);
    }
    const float largest = *std::max_element(o.multipliers, o.multipliers + 4);
    for (float& m : o.multipliers) m /= largest;

    o.exif = getExif(path);
    o.shot = shotFromExif(o.exif.get());
    o.shot.rawWidth = static_cast<int>(n->rawLayout.width);
    o.shot.rawHeight = static_cast<int>(n->rawLayout.height);
    o.shot.quarterTurn = quarterTurn;

    // LibRaw's levels: the black subtracted, and the data scaled from its
    // white, or from their own largest value when that comes near the
    // white, to 16 bits, with its rounding. Floats it does not scale come
    // as 16-bit data with black 0.
    const DngLinearization& lin = n->linearization;
    double range = 65535.0;
    if (n->rawLayout.sampleFormat != kDngSampleFloat) {
        const auto bits = static_cast<int>(n->rawLayout.bitsPerSample);
        const double white = lin.whiteLevel.empty() ? std::ldexp(1.0, bits) - 1.0
                                                    : *std::min_element(lin.whiteLevel.begin(), lin.whiteLevel.end());
        const double black =
            lin.blackLevel.empty() ? 0.0 : *std::min_element(lin.blackLevel.begin(), lin.blackLevel.end());
        range = std::round(white - black);
    }
    if (!(range >= 1.0)) return std::nullopt;
    const auto maximum = static_cast<unsigned>(range);
    const auto dataMaximum = static_cast<unsigned>(std::lround(largestOf(*linear) * range));
    unsigned white = maximum;
    if (dataMaximum > 0 && dataMaximum<maximum&& static_cast<float>(dataMaximum)> static_cast<float>(maximum) *
                               LIBRAW_DEFAULT_ADJUST_MAXIMUM_THRESHOLD)
        white = dataMaximum;
    o.whiteLevel = static_cast<std::int32_t>(white);
    const auto scale = static_cast<float>(65535.0 / white);

    char pattern[36];
    for (int i = 0; i < n->cfaSize * n->cfaSize; ++i) pattern[i] = static_cast<char>(n->cfaColors[i]);
    if (n->cfaSize == 2)
        o.data = bayerDataFor(pattern, flip, W, H, {}, std::move(status));
    else
        o.data = xtransDataFor(pattern, flip, W, H, {}, std::move(status));
    if (o.cropRect == _Rect<int>{}) {
        const libraw_raw_inset_crop_t noInset{};
        o.data->cropRect = findCameraOutputRect(o.maker.c_str(), o.model.c_str(), noInset, quarterTurn ? H : W,
                                                quarterTurn ? W : H, quarterTurn);
    } else {
        o.data->cropRect = o.cropRect;
    }
    const float* samples = linear->data();
    transferFlipped(flip, W, H, o.data->pixels.get(), [samples, range, scale](std::size_t i, int, int) {
        const auto level = static_cast<float>(std::lround(samples[i] * range));
        return static_cast<std::uint16_t>(std::clamp(static_cast<int>(level * scale), 0, 65535));
    });
    return o;
}

}  // namespace vusk
