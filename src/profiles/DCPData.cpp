/*
 * Turns the matrices, hue/saturation tables and tone points of a DNG camera profile into what is
 * needed to render under a chosen white. profileFromDngCameraProfile checks and fills a profile_t;
 * the DCPData constructor copies its matrices, works in the analog balance and puts the
 * cooler-numbered illuminant first, because illuminantWeight expects that order. setWhiteXY then
 * blends the two matrix sets for a white and derives the camera neutral, the camera-to-ProPhoto
 * matrix and the hue/saturation map, while neutralToXY searches the opposite way, from a camera
 * neutral to its white. Tone and transfer functions are sampled into tables and wrapped as curves.
 */
#include "profiles/DCPData.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "color/TemperatureTint.h"
#include "filters/DevelopToneBase.h"
#include "profiles/DefaultToneCurve.h"
#include "profiles/DngCameraProfile.h"

namespace vusk {

namespace {

// Steps of the tables that curves are sampled through.
constexpr int kToneTableSteps = 4096;

const dng_xy kPcsWhite{DCPData::kD50x, DCPData::kD50y};

// ProPhoto RGB to the PCS (XYZ, D50), scaled so that RGB white lands exactly
// on the PCS white despite the rounded entries.
const dng_matrix& proPhotoFromPcs() {
    // Built once, on the first call. What is returned is the inverse, so it takes PCS XYZ to
    // ProPhoto RGB.
    static const dng_matrix m = [] {
        const dng_matrix toPcs = dng_matrix::fromRows3({0.7977, 0.1352, 0.0313,  //
                                                        0.2880, 0.7119, 0.0001,  //
                                                        0.0000, 0.0000, 0.8249});
        // The image of RGB white is the row sums, here 0.9642, 1.0000 and 0.8249. Scaling from the
        // left corrects each row by its own factor, so the white becomes exact with the ratios
        // inside a row unchanged.
        const dng_vector w1 = toPcs * dng_vector(1.0, 1.0, 1.0);
        const dng_vector w2 = xyToXYZ(kPcsWhite);
        const dng_matrix scale = dng_matrix::diagonal(dng_vector(w2[0] / w1[0], w2[1] / w1[1], w2[2] / w1[2]));
        return invert(scale * toPcs);
    }();
    return m;
}

// Linearised Bradford adaptation from white a to white b.
dng_matrix mapWhiteMatrix(const dng_xy& a, const dng_xy& b) {
    // Both whites go into the cone-like space of this matrix, are compared there channel by
    // channel, and the gains are carried back to XYZ by the inverse.
    static const dng_matrix mb = dng_matrix::fromRows3({0.8951, 0.2664, -0.1614,  //
                                                        -0.7502, 1.7135, 0.0367,  //
                                                        0.0389, -0.0685, 1.0296});
    dng_vector ca = mb * xyToXYZ(a);
    dng_vector cb = mb * xyToXYZ(b);
    dng_vector d(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Extreme whites can give negative responses. They are cut to 0, a zero source takes the
        // largest gain instead of dividing by zero, and gains stay within 0.1 to 10: a source of
        // 0.05 against a target of 1 asks for 20 and gets 10.
        ca[i] = std::max(ca[i], 0.0);
        cb[i] = std::max(cb[i], 0.0);
        d[i] = ca[i] > 0.0 ? cb[i] / ca[i] : 10.0;
        d[i] = std::clamp(d[i], 0.1, 10.0);
    }
    return invert(mb) * dng_matrix::diagonal(d) * mb;
}

// The exposure-tone function: identity for e >= 0; below, slope 2^e up to
// 0.25, then the quadratic that keeps value and slope there and maps 1 to 1.
struct ExposureTone {
    // With exposure -1 the slope is 0.5 and quad is 0.5 / 0.5625 = 0.889. At x = 1 the three terms
    // are 0.125 + 0.375 + 0.5 = 1, so white stays white while the shadows are halved.
    static constexpr double kKnee = 0.25;
    bool identity;
    double slope;
    double quad;  // coefficient of (x - knee)^2

    // Members are initialised in the order they are declared, and quad reads slope, so slope must
    // stay declared before it.
    explicit ExposureTone(double exposure)
        : identity(exposure >= 0.0),
          slope(std::exp2(exposure)),
          quad((1.0 - slope) / ((1.0 - kKnee) * (1.0 - kKnee))) {}

    double operator()(double x) const {
        if (identity) return x;
        if (x <= kKnee) return x * slope;
        const double t = x - kKnee;
        return slope * kKnee + slope * t + quad * t * t;
    }

    // Above the knee this takes the positive root of quad t^2 + slope t + c = 0. There c is
    // negative and quad positive, so the root is real. For exposure -1 and y = 1, c is -0.875, the
    // square root is 1.833 and t = 0.75, which gives back x = 1. Exposure 0 would make quad zero
    // and the division fail, but the identity test has already returned.
    double inverse(double y) const {
        if (identity) return y;
        if (y <= slope * kKnee) return y / slope;
        const double c = slope * kKnee - y;
        return kKnee + (-slope + std::sqrt(slope * slope - 4.0 * quad * c)) / (2.0 * quad);
    }
};

// A table of kToneTableSteps + 1 samples of f at i / kToneTableSteps.
std::vector<float> tabulate(const std::function<double(double)>& f) {
    // Both ends are sampled, hence the extra entry. The step is a power of two, so the sample
    // positions are exact and the last one is exactly 1.
    std::vector<float> table(kToneTableSteps + 1);
    for (int i = 0; i <= kToneTableSteps; ++i) table[i] = static_cast<float>(f(i * (1.0 / kToneTableSteps)));
    return table;
}

// Values at or below the threshold, negative ones included, take the straight part, so pow is not
// given a negative base.
double srgbEncode(double x) {
    if (x <= 0.0031308) return x * 12.92;
    return 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

// The threshold is the encoder's one carried through its straight part: 0.0031308 * 12.92 =
// 0.04045. Changing one without the other would leave the two functions no longer inverse near the
// join.
double srgbDecode(double y) {
    if (y <= 0.04045) return y / 12.92;
    return std::pow((y + 0.055) / 1.055, 2.4);
}

// The cubic spline through the points (C2 inside, flat second derivative at
// both ends), evaluated with Hermite segments between the points.
class SplineCurve {
public:
    // Needs at least two points with strictly rising x, since solve() reads the second point and
    // divides by the gaps. isValidToneCurve checks this before the curve is built.
    SplineCurve(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) { solve(); }

    double operator()(double x) const {
        const std::size_t n = x_.size();
        // Outside the points the curve is flat at the end values. This also leaves x strictly
        // inside the range, so upper_bound finds a j from 1 to n - 1 and both neighbours exist.
        if (x <= x_[0]) return y_[0];
        if (x >= x_[n - 1]) return y_[n - 1];
        const std::size_t j = static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), x) - x_.begin());
        const double x0 = x_[j - 1], x1 = x_[j], y0 = y_[j - 1], y1 = y_[j], s0 = s_[j - 1], s1 = s_[j];
        // b and c are the distances from the left and right point as fractions of the segment, so
        // b + c = 1. For points (0,0) and (1,1) with slopes 1, x = 0.25 gives 0.140625 + 0.109375
        // = 0.25, on the straight line as expected.
        const double a = x1 - x0, b = (x - x0) / a, c = (x1 - x) / a;
        return (y0 * (2.0 - c + b) + s0 * a * b) * (c * c) + (y1 * (2.0 - b + c) - s1 * a * c) * (b * b);
    }

private:
    void solve() {
        const std::size_t n = x_.size();
        s_.assign(n, 0.0);
        // The first pass estimates a slope at each inner point from the two segments beside it,
        // each weighted by the other's width, so the shorter segment counts more. These estimates
        // are the right-hand side of the system solved below.
        double a = x_[1] - x_[0];
        double b = (y_[1] - y_[0]) / a;
        s_[0] = b;
        for (std::size_t j = 2; j < n; ++j) {
            const double c = x_[j] - x_[j - 1];
            const double d = (y_[j] - y_[j - 1]) / c;
            s_[j - 1] = (b * c + d * a) / (a + c);
            a = c;
            b = d;
        }
        // The end estimates mirror their neighbour about the end segment's slope, so the two add
        // up to twice that slope. The end rows below rely on that sum. With two points both slopes
        // equal the segment's slope and the curve is a straight line.
        s_[n - 1] = 2.0 * b - s_[n - 2];
        s_[0] = 2.0 * s_[0] - s_[1];
        if (n <= 2) return;
        // One equation per point for the final slopes: e is the factor of the left neighbour, f
        // that of the right one, and the point's own factor is 1. Inner rows state that the second
        // derivative is continuous; the end rows, with 0.5 and 0.75, state that it is zero there.
        std::vector<double> e(n), f(n), g(n);
        f[0] = 0.5;
        e[n - 1] = 0.5;
        g[0] = 0.75 * (s_[0] + s_[1]);
        g[n - 1] = 0.75 * (s_[n - 2] + s_[n - 1]);
        for (std::size_t j = 1; j + 1 < n; ++j) {
            const double w = (x_[j + 1] - x_[j - 1]) * 2.0;
            e[j] = (x_[j + 1] - x_[j]) / w;
            f[j] = (x_[j] - x_[j - 1]) / w;
            g[j] = 1.5 * s_[j];
        }
        // Forward elimination. In each inner row e and f add up to one half against a diagonal of
        // 1, so w stays well above zero and no row exchange is needed.
        for (std::size_t j = 1; j < n; ++j) {
            const double w = 1.0 - f[j - 1] * e[j];
            if (j != n - 1) f[j] /= w;
            g[j] = (g[j] - g[j - 1] * e[j]) / w;
        }
        // Back substitution from the last point but one down to the first; g then holds the final
        // slopes.
        for (std::size_t j = n - 1; j-- > 0;) g[j] -= f[j] * g[j + 1];
        s_ = std::move(g);
    }

    std::vector<double> x_, y_, s_;
};

// At least two points, every coordinate in [0, 1], inputs strictly rising.
bool isValidToneCurve(const std::vector<float>& points) {
    // The list is flat: x, y, x, y. The comparisons are written negated so that a NaN fails them
    // too. Outputs are free to fall; only the inputs must rise.
    if (points.size() < 4 || points.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!(points[i] >= 0.0f && points[i] <= 1.0f)) return false;
    for (std::size_t i = 2; i < points.size(); i += 2)
        if (!(points[i] > points[i - 2])) return false;
    return true;
}

std::shared_ptr<DCPData::hue_sat_map_t> makeMap(const std::uint32_t (&dims)[3], const std::vector<float>& data) {
    // Real tables have tens of divisions; hostile counts must not overflow
    // the entry count below.
    constexpr std::uint32_t kMaxDivisions = 1u << 16;
    // With each count at most 2^16 the product is at most 2^48, and three times that still fits in
    // 64 bits.
    if (dims[0] > kMaxDivisions || dims[1] > kMaxDivisions || dims[2] > kMaxDivisions) return nullptr;
    auto map = std::make_shared<DCPData::hue_sat_map_t>();
    map->hueDivisions = dims[0];
    map->satDivisions = dims[1];
    map->valDivisions = dims[2];
    const std::uint64_t entries = static_cast<std::uint64_t>(dims[0]) * dims[1] * dims[2];
    // The data must hold every entry; a short table is no table.
    if (entries == 0 || data.size() < entries * 3) return nullptr;
    // Allocation waits until the data is known to hold that many entries, so its size is bounded
    // by the data at hand and not by the stated counts. Values beyond the last entry are ignored.
    map->deltas.resize(static_cast<std::size_t>(entries));
    for (std::size_t i = 0; i < map->deltas.size(); ++i)
        map->deltas[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
    // Even a complete table is dropped if an entry is out of bounds or there is just one
    // saturation division.
    return map->isValid() ? map : nullptr;
}

void encodingCurves(std::uint32_t encoding, std::shared_ptr<DCPData::curve_t>& encode,
                    std::shared_ptr<DCPData::curve_t>& decode) {
    // Encoding 0 leaves both pointers as they were, so a caller that starts with null curves keeps
    // them null.
    if (encoding == 0) return;
    // Encoding 1 is the sRGB transfer curve.
    encode = DCPData::curve_t::fromTable(tabulate(srgbEncode));
    decode = DCPData::curve_t::fromTable(tabulate(srgbDecode));
}

}  // namespace

DCPData::curve_t::curve_t(std::function<float(float)> f) : grfx::curve_ext_t(std::move(f)) {}

std::shared_ptr<DCPData::curve_t> DCPData::curve_t::fromTable(const std::vector<float>& table) {
    // The lambda keeps its own copy of the samples, because the curve outlives the caller's table.
    // The table needs at least two samples.
    const std::vector<float> t = table;
    const float n = static_cast<float>(t.size() - 1);
    return std::make_shared<curve_t>([t, n](float x) {
        const float y = std::clamp(x, 0.0f, 1.0f) * n;
        // The index stops one short of the end so that t[i + 1] exists. With 4097 samples, x = 1
        // gives y = 4096, i = 4095 and fract = 1, which yields exactly the last sample.
        const int i = std::min(static_cast<int>(y), static_cast<int>(n) - 1);
        const float fract = y - static_cast<float>(i);
        return t[i] * (1.0f - fract) + t[i + 1] * fract;
    });
}

bool DCPData::curve_t::read(grfx::MemoryReader& reader) {
    // A knee set earlier on this object, as makeExposureToneCurve does, must not carry over to the
    // curve being loaded.
    knee = kDefaultKnee;
    return load(reader);
}

bool DCPData::hue_sat_map_t::isValid() const {
    // The first factor is widened so that the product is not formed in 32 bits.
    return hueDivisions >= 1 && satDivisions >= 2 && valDivisions >= 1 &&
           deltas.size() == static_cast<std::uint64_t>(hueDivisions) * satDivisions * valDivisions &&
           std::all_of(deltas.begin(), deltas.end(), [](const entry_t& e) { return e.inBounds(); });
}

// Returns false when a forward matrix in use cannot be normalised. By then out is partly filled,
// so the caller must not use it.
bool DCPData::profileFromDngCameraProfile(profile_t& out, const DngCameraProfile& dng) {
    out.temperature1 = illuminantToTemperature(dng.calibrationIlluminant1);
    out.temperature2 = illuminantToTemperature(dng.calibrationIlluminant2);
    out.colorMatrix1 = dng.colorMatrix1;
    out.colorMatrix2 = dng.colorMatrix2;
    out.forwardMatrix1 = dng.forwardMatrix1;
    out.forwardMatrix2 = dng.forwardMatrix2;
    out.reductionMatrix1 = dng.reductionMatrix1;
    out.reductionMatrix2 = dng.reductionMatrix2;
    out.hasColorMatrix2 = dng.hasColorMatrix2();
    out.baselineExposureOffset = static_cast<float>(dng.baselineExposureOffset);
    // Blending needs a second colour matrix and two known, different temperatures. Failing any of
    // these, the first set serves for every white.
    const bool twoIlluminants =
        out.hasColorMatrix2 && out.temperature1 > 0.0 && out.temperature2 > 0.0 && out.temperature1 != out.temperature2;
    // A forward matrix that sends camera white to black cannot be scaled to
    // the D50 white: such a profile is unusable, and the caller goes on as
    // if the file had none.
    try {
        out.forwardMatrix1 = normalizeForwardMatrix(out.forwardMatrix1);
        // The second matrix is checked only when it will be used, so a bad one does not reject a
        // profile that works with its first set.
        if (twoIlluminants) out.forwardMatrix2 = normalizeForwardMatrix(out.forwardMatrix2);
    } catch (const DngMatrixError&) {
        return false;
    }
    if (!twoIlluminants) {
        // Equal temperatures are harmless later: illuminantWeight then returns 1 or 0 without
        // dividing, and both matrix sets are the same.
        out.temperature1 = out.temperature2 = 5000.0;
        out.colorMatrix2 = out.colorMatrix1;
        out.forwardMatrix2 = out.forwardMatrix1;
        out.reductionMatrix2 = out.reductionMatrix1;
    } else {
        // illuminantWeight needs the lower temperature first, and each matrix has to move together
        // with its temperature.
        if (out.temperature1 > out.temperature2) {
            std::swap(out.temperature1, out.temperature2);
            std::swap(out.colorMatrix1, out.colorMatrix2);
            std::swap(out.forwardMatrix1, out.forwardMatrix2);
            std::swap(out.reductionMatrix1, out.reductionMatrix2);
        }
    }

    // An invalid tone curve falls back to the default one.
    std::function<double(double)> curve = evaluateDngDefaultToneCurve;
    if (isValidToneCurve(dng.toneCurve)) {
        std::vector<double> x, y;
        for (std::size_t i = 0; i < dng.toneCurve.size(); i += 2) {
            x.push_back(dng.toneCurve[i]);
            y.push_back(dng.toneCurve[i + 1]);
        }
        curve = SplineCurve(std::move(x), std::move(y));
    }
    // The exposure offset acts on the input, before the tone curve. With an offset of -1 an input
    // of 0.2 reaches the curve as 0.1.
    const ExposureTone exposure(out.baselineExposureOffset);
    out.toneCurve = curve_t::fromTable(tabulate([&](double v) { return curve(exposure(v)); }));
    out.srgbTransferCurve = makeSrgbTransferCurve();

    out.hueSatMap1 = makeMap(dng.hueSatDivisions, dng.hueSatData1);
    // The second map and the encoding curves have a use only beside a first map, so they are not
    // built without one.
    if (out.hueSatMap1) {
        out.hueSatMap2 = makeMap(dng.hueSatDivisions, dng.hueSatData2);
        encodingCurves(dng.hueSatMapEncoding, out.hueSatMapEncodeCurve, out.hueSatMapDecodeCurve);
    }
    out.lookTable = makeMap(dng.lookTableDivisions, dng.lookTableData);
    if (out.lookTable) encodingCurves(dng.lookTableEncoding, out.lookTableEncodeCurve, out.lookTableDecodeCurve);
    out.fromDngProfile = true;
    return true;
}

// The profile must not be null. A null or short analog vector leaves the missing gains at 1.
// DngMatrixError can come out of here, from normalising a forward matrix or from setting the first
// white.
DCPData::DCPData(std::shared_ptr<profile_t> p, const dng_vector* analog) : profile(std::move(p)) {
    temperature1 = profile->temperature1;
    temperature2 = profile->temperature2;
    colorMatrix1 = profile->colorMatrix1;
    colorMatrix2 = profile->colorMatrix2;
    forwardMatrix1 = profile->forwardMatrix1;
    forwardMatrix2 = profile->forwardMatrix2;
    reductionMatrix1 = profile->reductionMatrix1;
    reductionMatrix2 = profile->reductionMatrix2;
    cameraCalibration1 = cameraCalibration2 = dng_matrix::identity(3);
    analogBalance = dng_matrix(3, 3);
    for (std::uint32_t i = 0; i < 3; ++i)
        analogBalance[i][i] = analog != nullptr && i < analog->count() ? (*analog)[i] : 1.0;

    forwardMatrix1 = normalizeForwardMatrix(forwardMatrix1);
    // Multiplying from the left scales the camera channels. In the single-illuminant branch
    // colorMatrix2 is copied after this step and so already carries the balance; applying it again
    // there would square the gains.
    colorMatrix1 = analogBalance * cameraCalibration1 * colorMatrix1;
    if (colorMatrix2.isEmpty() || !(temperature1 > 0.0 && temperature2 > 0.0 && temperature1 != temperature2)) {
        temperature1 = temperature2 = 5000.0;
        colorMatrix2 = colorMatrix1;
        forwardMatrix2 = forwardMatrix1;
        reductionMatrix2 = reductionMatrix1;
        cameraCalibration2 = cameraCalibration1;
    } else {
        forwardMatrix2 = normalizeForwardMatrix(forwardMatrix2);
        colorMatrix2 = analogBalance * cameraCalibration2 * colorMatrix2;
        if (temperature1 > temperature2) {
            std::swap(temperature1, temperature2);
            std::swap(colorMatrix1, colorMatrix2);
            std::swap(forwardMatrix1, forwardMatrix2);
            std::swap(reductionMatrix1, reductionMatrix2);
            std::swap(cameraCalibration1, cameraCalibration2);
        }
    }
    // This fills the neutral, the output matrix and the map for D50, so a new object is usable at
    // once. It comes last because it reads the sorted and balanced matrices.
    setWhiteXY(static_cast<float>(kD50x), static_cast<float>(kD50y));
}

// The profile is shared between copies, but the map for the current white is duplicated, so a
// change made to one object's map does not show in the other. A new member has to be added both
// here and in the assignment operator.
DCPData::DCPData(const DCPData& other)
    : cameraWhite(other.cameraWhite),
      temperature1(other.temperature1),
      temperature2(other.temperature2),
      colorMatrix1(other.colorMatrix1),
      colorMatrix2(other.colorMatrix2),
      forwardMatrix1(other.forwardMatrix1),
      forwardMatrix2(other.forwardMatrix2),
      reductionMatrix1(other.reductionMatrix1),
      reductionMatrix2(other.reductionMatrix2),
      cameraCalibration1(other.cameraCalibration1),
      cameraCalibration2(other.cameraCalibration2),
      analogBalance(other.analogBalance),
      profile(other.profile),
      cameraToProPhoto(other.cameraToProPhoto),
      whiteHueSatMap(other.whiteHueSatMap ? std::make_shared<hue_sat_map_t>(*other.whiteHueSatMap) : nullptr) {}

DCPData& DCPData::operator=(const DCPData& other) {
    if (this == &other) return *this;
    cameraWhite = other.cameraWhite;
    temperature1 = other.temperature1;
    temperature2 = other.temperature2;
    colorMatrix1 = other.colorMatrix1;
    colorMatrix2 = other.colorMatrix2;
    forwardMatrix1 = other.forwardMatrix1;
    forwardMatrix2 = other.forwardMatrix2;
    reductionMatrix1 = other.reductionMatrix1;
    reductionMatrix2 = other.reductionMatrix2;
    cameraCalibration1 = other.cameraCalibration1;
    cameraCalibration2 = other.cameraCalibration2;
    analogBalance = other.analogBalance;
    profile = other.profile;
    cameraToProPhoto = other.cameraToProPhoto;
    whiteHueSatMap = other.whiteHueSatMap ? std::make_shared<hue_sat_map_t>(*other.whiteHueSatMap) : nullptr;
    return *this;
}

// Weight of the first illuminant, linear in 1/t; needs t1 <= t2. For 2850 and 6500, a white of
// 4000 gives 0.0000962 / 0.000197 = 0.49, where a blend linear in t would give 0.68. Outside the
// range the nearer illuminant is used alone, and equal temperatures never reach the division.
double DCPData::illuminantWeight(double t, double t1, double t2) {
    if (t <= t1) return 1.0;
    if (t >= t2) return 0.0;
    return (1.0 / t - 1.0 / t2) / (1.0 / t1 - 1.0 / t2);
}

// Returns the blended colour matrix. The other results are written only where the caller passes a
// pointer, which lets neutralToXY ask for the colour matrix alone.
dng_matrix DCPData::findXYZtoCamera(const dng_xy& white, dng_matrix* forward, dng_matrix* reduction,
                                    dng_matrix* calibration) const {
    float temperature = 0.0f, tint = 0.0f;
    xyToTemperatureTint(static_cast<float>(white.x), static_cast<float>(white.y), &temperature, &tint);
    const double g = illuminantWeight(temperature, temperature1, temperature2);
    const auto blend = [g](const dng_matrix& a, const dng_matrix& b) {
        if (g >= 1.0) return a;
        if (g <= 0.0) return b;
        return g * a + (1.0 - g) * b;
    };
    // With one of the pair missing, the other serves every white.
    const auto blendOptional = [&](const dng_matrix& a, const dng_matrix& b) {
        // If both are missing the result is empty, which setWhiteXY takes as the sign that there
        // is no forward matrix.
        if (!a.isEmpty() && !b.isEmpty()) return blend(a, b);
        return a.isEmpty() ? b : a;
    };
    if (forward != nullptr) *forward = blendOptional(forwardMatrix1, forwardMatrix2);
    if (reduction != nullptr) *reduction = blendOptional(reductionMatrix1, reductionMatrix2);
    if (calibration != nullptr) *calibration = blend(cameraCalibration1, cameraCalibration2);
    return blend(colorMatrix1, colorMatrix2);
}

void DCPData::setWhiteXY(float x, float y) {
    const dng_xy white{x, y};
    dng_matrix forward, reduction, calibration;
    const dng_matrix color = findXYZtoCamera(white, &forward, &reduction, &calibration);

    // The camera's response to the white, scaled so its largest channel is 1: (1, 2, 1.25) becomes
    // (0.5, 1, 0.625). The floor of 0.001 keeps the reciprocals taken below at 1000 or less, even
    // when a channel is zero or negative.
    dng_vector neutral = color * xyToXYZ(white);
    const double largest = neutral.maxEntry();
    for (std::uint32_t i = 0; i < neutral.count(); ++i)
        neutral[i] = std::clamp(largest > 0.0 ? neutral[i] / largest : 0.0, 0.001, 1.0);

    // Read from right to left: the PCS white is adapted to the chosen white, then taken to camera
    // values. The scale makes the largest camera channel of the PCS white 1.
    dng_matrix pcsToCamera = color * mapWhiteMatrix(kPcsWhite, white);
    const double scale = (pcsToCamera * xyToXYZ(kPcsWhite)).maxEntry();
    // The negated test also stops a NaN scale.
    if (!(scale > 0.0)) throw DngMatrixError("camera profile maps the white to black");
    pcsToCamera = (1.0 / scale) * pcsToCamera;

    dng_matrix cameraToPcs;
    if (forward.isEmpty()) {
        cameraToPcs = invert(pcsToCamera, reduction);
    } else {
        // Dividing by the neutral turns the camera's white into (1, 1, 1), which the normalised
        // forward matrix sends to the PCS white. Unnormalised forward matrices would tint neutrals
        // here.
        dng_vector inverseWhite(neutral.count());
        for (std::uint32_t i = 0; i < neutral.count(); ++i) inverseWhite[i] = 1.0 / neutral[i];
        cameraToPcs = forward * dng_matrix::diagonal(inverseWhite);
    }
    // Everything that can throw has run: the object changes all at once.
    cameraToProPhoto = proPhotoFromPcs() * cameraToPcs;
    cameraWhite = neutral;
    whiteHueSatMap = hueSatMapForWhite(white);
}

// The matrix that turns a neutral into a white itself depends on that white, so the answer is
// found by repetition: take the matrix for the last estimate, invert it, compute a new estimate.
// It starts at D50 and stops once x and y together move by less than 1e-7.
dng_xy DCPData::neutralToXY(const dng_vector& neutral) const {
    constexpr int kPasses = 30;
    dng_xy last = kPcsWhite;
    for (int pass = 0; pass < kPasses; ++pass) {
        const dng_matrix m = findXYZtoCamera(last);
        dng_xy next = xyzToXy(invert(m) * neutral);
        if (std::fabs(next.x - last.x) + std::fabs(next.y - last.y) < 1e-7) return next;
        // Estimates that keep alternating settle on the middle of the last two.
        if (pass == kPasses - 1) next = {(last.x + next.x) * 0.5, (last.y + next.y) * 0.5};
        last = next;
    }
    return last;
}

std::shared_ptr<DCPData::hue_sat_map_t> DCPData::hueSatMapForWhite(const dng_xy& white) const {
    // Null means there is no map to apply. When there is a single map or no usable pair of
    // temperatures, the first map serves every white. The pointer returned may be the profile's
    // own map, so it must not be written through.
    if (!profile || !profile->hueSatMap1) return nullptr;
    double t1 = profile->temperature1, t2 = profile->temperature2;
    if (!profile->hueSatMap2 || !(t1 > 0.0 && t2 > 0.0 && t1 != t2)) return profile->hueSatMap1;
    const bool swapped = t1 > t2;
    if (swapped) std::swap(t1, t2);
    double temperature = 0.0, tint = 0.0;
    xyToTemperatureTintD(white.x, white.y, &temperature, &tint);
    double g = illuminantWeight(temperature, t1, t2);
    if (swapped) g = 1.0 - g;
    return interpolateHueSatMap(profile->hueSatMap1, profile->hueSatMap2, g);
}

std::shared_ptr<DCPData::hue_sat_map_t> DCPData::interpolateHueSatMap(const std::shared_ptr<hue_sat_map_t>& map1,
                                                                      const std::shared_ptr<hue_sat_map_t>& map2,
                                                                      double weight1) {
    // Both maps must be non-null. At the ends the input map itself is returned, not a copy.
    if (weight1 >= 1.0) return map1;
    if (weight1 <= 0.0) return map2;
    // Maps of different shapes cannot be blended entry by entry.
    if (map1->deltas.size() != map2->deltas.size()) return map1;
    const auto g = static_cast<float>(weight1);
    // The copy supplies the division counts, and its entries are then overwritten. With weight1 =
    // 0.25, hue shifts of 8 and 4 give 0.25 * 8 + 0.75 * 4 = 5.
    auto map = std::make_shared<hue_sat_map_t>(*map1);
    for (std::size_t i = 0; i < map->deltas.size(); ++i) {
        const hue_sat_map_t::entry_t& a = map1->deltas[i];
        const hue_sat_map_t::entry_t& b = map2->deltas[i];
        map->deltas[i] = {(1.0f - g) * b.hueShift + g * a.hueShift, (1.0f - g) * b.satScale + g * a.satScale,
                          (1.0f - g) * b.valScale + g * a.valScale};
    }
    return map;
}

// The forward direction: exposure first, then the default tone curve.
std::shared_ptr<DCPData::curve_t> makeExposureToneCurveSampled(float exposure) {
    const ExposureTone tone(exposure);
    return DCPData::curve_t::fromTable(tabulate([&](double x) { return evaluateDngDefaultToneCurve(tone(x)); }));
}

std::shared_ptr<DCPData::curve_t> makeExposureToneCurve(float exposure) {
    const ExposureTone tone(exposure);
    // The opposite direction to makeExposureToneCurveSampled: the tone curve is undone first and
    // the exposure second, the reverse of the order in which they were applied. tone is captured
    // by value because the curve outlives this function.
    auto curve = std::make_shared<DCPData::curve_t>(
        [tone](float y) { return static_cast<float>(tone.inverse(evaluateDngDefaultToneCurveInverse(y))); });
    // The inverse bends hardest near white: the straight extension from the
    // usual knee would miss it by several hundredths, so it starts at the
    // last sample and only continues the curve past 1.
    curve->knee = 1.0f - grfx::curve_t::kSampleStep;
    // Has to follow the change of knee, since the extension starts there.
    curve->updateExtension();
    return curve;
}

std::shared_ptr<DCPData::curve_t> makeDefaultProfileToneCurve(float exposure) {
    constexpr float kStrength = 0.04f;
    const ExposureTone tone(exposure);
    std::vector<float> table = tabulate([&](double x) { return evaluateDngDefaultToneCurve(tone(x)); });
    // The contrast acts on the finished output samples, after exposure and tone curve.
    for (float& v : table) v = applyContrastSCurve(v, kStrength);
    return DCPData::curve_t::fromTable(table);
}

std::shared_ptr<DCPData::curve_t> makeSrgbTransferCurve() { return DCPData::curve_t::fromTable(tabulate(srgbEncode)); }

float applyContrastSCurve(float y, float k) { return contrastSCurve(y, k); }

// An empty matrix stays empty, so callers can still tell that the profile has none. DngMatrixError
// is caught in profileFromDngCameraProfile but passes through the DCPData constructor.
dng_matrix normalizeForwardMatrix(const dng_matrix& forward) {
    if (forward.isEmpty()) return {};
    dng_vector one(forward.cols());
    for (std::uint32_t i = 0; i < one.count(); ++i) one[i] = 1.0;
    // The image of camera white (1, 1, 1) is the row sums. Each row is scaled on its own: one that
    // sums to 0.8 where the PCS white has 1 is multiplied by 1.25. A zero sum has no such factor,
    // hence the throw.
    const dng_vector xyz = forward * one;
    const dng_vector pcs = xyToXYZ(kPcsWhite);
    dng_vector scale(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        if (xyz[i] == 0.0) throw DngMatrixError("forward matrix maps camera white to black");
        scale[i] = pcs[i] / xyz[i];
    }
    return dng_matrix::diagonal(scale) * forward;
}

}  // namespace vusk
