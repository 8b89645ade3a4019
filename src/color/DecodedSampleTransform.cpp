#include "color/DecodedSampleTransform.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "color/ColorMatrices.h"
#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "color/CurveTables.h"
#include "color/TransferKernels.h"

namespace vusk {

namespace {

// Largest difference from Little CMS's float answer that the tables may
// show on the probes: an eighth of an 8-bit level. Matching tables stay
// near 2e-5 (Little CMS evaluates sampled curves in 16 bits).
constexpr float kProbeTolerance = 5e-4f;

// How far an output curve may lie from the sRGB encoding and still be
// encoded by its closed form: a sixteenth of an 8-bit level. The sRGB
// curves that profiles carry as 1024 16-bit samples stay within 2e-4.
constexpr float kSrgbCurveTolerance = 2.5e-4f;

// How far from one the rows of the matrix joining two profiles may sum for
// the two whites to count as one: rounded colorant tags stay within 1e-3.
constexpr double kSameWhiteTolerance = 1e-2;

struct ProfileDeleter {
    void operator()(void* h) const {
        if (h) cmsCloseProfile(static_cast<cmsHPROFILE>(h));
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;

struct TransformDeleter {
    void operator()(void* t) const {
        if (t) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t));
    }
};
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

ProfilePtr openProfile(const void* data, std::size_t size) {
    if (!data || size == 0) return nullptr;
    return ProfilePtr(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)));
}

// An RGB profile that Little CMS would use through its colorants and curves
// in this direction (no lookup table for the perceptual intent).
bool isMatrixShaperRgb(cmsHPROFILE h, int direction) {
    return cmsGetColorSpace(h) == cmsSigRgbData && cmsGetPCS(h) == cmsSigXYZData && cmsIsMatrixShaper(h) &&
           !cmsIsCLUT(h, INTENT_PERCEPTUAL, direction);
}

using Matrix3 = std::array<double, 9>;

bool colorantMatrix(cmsHPROFILE h, Matrix3& m) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, tags[c]));
        if (!xyz) return false;
        m[c] = xyz->X;
        m[3 + c] = xyz->Y;
        m[6 + c] = xyz->Z;
    }
    return true;
}

bool invert(const Matrix3& m, Matrix3& inv) {
    const double det =
        m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (!(std::fabs(det) > 1e-12)) return false;
    inv = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
           (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
           (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
    return true;
}

const cmsToneCurve* toneCurve(cmsHPROFILE h, int channel) {
    const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    return static_cast<const cmsToneCurve*>(cmsReadTag(h, tags[channel]));
}

// Probe colours: a 9-level cube, a grey ramp and the darkest samples, where
// the curves bend most.
std::vector<std::uint16_t> probeSamples() {
    std::vector<std::uint16_t> s;
    const int levels[] = {0, 8192, 16384, 24576, 32768, 40960, 49152, 57344, 65535};
    for (int r : levels)
        for (int g : levels)
            for (int b : levels)
                s.insert(s.end(),
                         {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(b)});
    for (int v = 0; v <= 65535; v += 257) s.insert(s.end(), 3, static_cast<std::uint16_t>(v));
    for (int v = 1; v < 64; ++v) s.insert(s.end(), {static_cast<std::uint16_t>(v), 0, static_cast<std::uint16_t>(v)});
    return s;
}

// Whether the inverted curve is the sRGB encoding within kSrgbCurveTolerance
// everywhere it is sampled: then the closed form serves instead of the table.
bool isSrgbEncoding(const UniformTable& table) {
    // The encoding at every grid point, computed once: each channel of each
    // profile is held to the same values.
    static const std::vector<float> encoded = [] {
        std::vector<float> e(UniformTable::kIntervals + 1);
        for (int k = 0; k <= UniformTable::kIntervals; ++k) {
            const float s = static_cast<float>(k) / UniformTable::kIntervals;
            e[static_cast<std::size_t>(k)] = encodeSrgbPower(s * s);
        }
        return e;
    }();
    for (int k = 0; k <= UniformTable::kIntervals; ++k) {
        if (!(std::fabs(table.pairs[2 * k] - encoded[static_cast<std::size_t>(k)]) <= kSrgbCurveTolerance))
            return false;
    }
    return true;
}

}  // namespace

struct DecodedSampleTransform::Tables {
    // A channel whose curve is the previous channel's (linked tags), or the
    // library's own sRGB curve, reads tables held elsewhere.
    std::vector<float> decode[3];
    UniformTable encode[3];
    MatrixShaperTables view{};
    // How far the matrix's rows were scaled to keep white white.
    float whiteCorrection = 0.0f;
};

namespace {

using TablesPtr = std::unique_ptr<DecodedSampleTransform::Tables>;

// Between a profile and itself the samples only change scale, exactly as
// Little CMS's own joined curves give them: no curve is read back inverted.
TablesPtr identityTables() {
    auto t = std::make_unique<DecodedSampleTransform::Tables>();
    t->decode[0].resize(kCurveSampleValues);
    for (std::size_t v = 0; v < kCurveSampleValues; ++v) t->decode[0][v] = static_cast<float>(v) / 65535.0f;
    UniformTable& square = t->encode[0];
    square.fill([](int k) {
        const double s = static_cast<double>(k) / UniformTable::kIntervals;
        return s * s;
    });
    for (int c = 0; c < 3; ++c) {
        t->view.decode[c] = t->decode[0].data();
        t->view.encode[c] = &square;
        for (int k = 0; k < 3; ++k) t->view.matrix[3 * c + k] = c == k ? 1.0f : 0.0f;
    }
    return t;
}

// The tables of a matrix-shaper pair, or null when the pair is not one.
TablesPtr buildTables(cmsHPROFILE in, cmsHPROFILE out, bool sameProfile) {
    if (!isMatrixShaperRgb(in, LCMS_USED_AS_INPUT) || !isMatrixShaperRgb(out, LCMS_USED_AS_OUTPUT)) return nullptr;
    Matrix3 toPcs, fromPcsInv, fromPcs;
    if (!colorantMatrix(in, toPcs) || !colorantMatrix(out, fromPcsInv) || !invert(fromPcsInv, fromPcs)) return nullptr;
    if (sameProfile) return identityTables();
    const cmsToneCurve* inCurves[3];
    const cmsToneCurve* outCurves[3];
    for (int c = 0; c < 3; ++c) {
        inCurves[c] = toneCurve(in, c);
        outCurves[c] = toneCurve(out, c);
        if (!inCurves[c] || !outCurves[c]) return nullptr;
    }

    auto t = std::make_unique<DecodedSampleTransform::Tables>();
    for (int c = 0; c < 3; ++c) {
        // Linked tags read back as one curve: one table serves them.
        if (c > 0 && inCurves[c] == inCurves[c - 1]) {
            t->view.decode[c] = t->view.decode[c - 1];
            continue;
        }
        if (isLibrarySrgbCurve(inCurves[c])) {
            t->view.decode[c] = librarySrgbDecodeTable();
            continue;
        }
        t->decode[c].resize(kCurveSampleValues);
        fillDecodeTable(inCurves[c], t->decode[c].data());
        t->view.decode[c] = t->decode[c].data();
    }
    for (int c = 0; c < 3; ++c) {
        if (c > 0 && outCurves[c] == outCurves[c - 1]) {
            t->view.encode[c] = t->view.encode[c - 1];
            continue;
        }
        if (isLibrarySrgbCurve(outCurves[c])) {
            t->view.encode[c] = &librarySrgbEncodeTable();
            continue;
        }
        fillEncodeTable(outCurves[c], t->encode[c]);
        t->view.encode[c] = &t->encode[c];
    }
    t->view.srgbEncode = std::all_of(std::begin(t->view.encode), std::end(t->view.encode),
                                     [](const UniformTable* table) { return isSrgbEncoding(*table); });
    std::array<double, 9> joined{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            for (int k = 0; k < 3; ++k) joined[3 * row + col] += fromPcs[3 * row + k] * toPcs[3 * k + col];
    // Two profiles whose colorants add up to nearly the same white (their
    // rounded tags differ in the fourth decimal) would tint white through the
    // joined matrix; each row is scaled to sum to one instead, so white and
    // black map to themselves. Profiles with really different whites keep
    // their tint.
    double correction = 0.0;
    for (int row = 0; row < 3; ++row)
        correction = std::max(correction, std::fabs(joined[3 * row] + joined[3 * row + 1] + joined[3 * row + 2] - 1.0));
    if (correction <= kSameWhiteTolerance) {
        const std::array<float, 9> neutral = color_detail::rowsSummingToOne(joined);
        std::copy(neutral.begin(), neutral.end(), t->view.matrix);
        t->whiteCorrection = static_cast<float>(correction);
    } else {
        for (int i = 0; i < 9; ++i) t->view.matrix[i] = static_cast<float>(joined[i]);
    }
    return t;
}

// True when the tables give Little CMS's float answer, clamped, on the probes,
// allowing for the scaling that keeps white white.
bool matchesLittleCms(const MatrixShaperTables& t, cmsHPROFILE in, cmsHPROFILE out, float whiteCorrection) {
    const TransformPtr reference(cmsCreateTransform(in, TYPE_RGB_FLT, out, TYPE_RGB_FLT, INTENT_PERCEPTUAL, 0));
    if (!reference) return false;
    const std::vector<std::uint16_t> probes = probeSamples();
    const std::size_t n = probes.size() / 3;
    std::vector<float> asFloat(probes.size()), want(probes.size()), got(probes.size());
    for (std::size_t i = 0; i < probes.size(); ++i) asFloat[i] = static_cast<float>(probes[i]) / 65535.0f;
    cmsDoTransform(reference.get(), asFloat.data(), want.data(), static_cast<cmsUInt32Number>(n));
    kernels::decodedToFloatPortable(t, probes.data(), got.data(), n);
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!(std::fabs(got[i] - clampUnit(want[i])) <= kProbeTolerance + whiteCorrection)) return false;
    return true;
}

// The tables of an RGB pair that give Little CMS's answer on the probes, or
// null; the check is left out when `checked` says it is known to pass.
// Between two of the profiles the library carries it is (the tests hold every
// such pair to it), and it is not repeated in each process: its reference
// transform inverts a sampled output curve, which costs more than the whole
// run of a small picture.
TablesPtr checkedTables(const void* inProfile, std::size_t inSize, const void* outProfile, std::size_t outSize,
                        bool checked) {
    const ProfilePtr in = openProfile(inProfile, inSize), out = openProfile(outProfile, outSize);
    if (!in || !out) return nullptr;
    const bool same = inSize == outSize && std::memcmp(inProfile, outProfile, inSize) == 0;
    TablesPtr t = buildTables(static_cast<cmsHPROFILE>(in.get()), static_cast<cmsHPROFILE>(out.get()), same);
    if (t && !checked &&
        !matchesLittleCms(t->view, static_cast<cmsHPROFILE>(in.get()), static_cast<cmsHPROFILE>(out.get()),
                          t->whiteCorrection))
        t.reset();
    return t;
}

}  // namespace

DecodedSampleTransform::DecodedSampleTransform(const void* inProfile, std::size_t inSize, const void* outProfile,
                                               std::size_t outSize, ImageDataType layout) {
    if (layout == IMAGE_DATA_TYPE_RGB)
        tables_ = checkedTables(inProfile, inSize, outProfile, outSize,
                                isMadeColorProfile(inProfile, inSize) && isMadeColorProfile(outProfile, outSize));
    if (!tables_)
        cms_ = createCmsTransform(inProfile, inSize, CMS_TRANSFORM_16U, outProfile, outSize, CMS_TRANSFORM_16U, layout);
}

bool DecodedSampleTransform::tablesPassProbeCheck(const void* inProfile, std::size_t inSize, const void* outProfile,
                                                  std::size_t outSize) {
    return checkedTables(inProfile, inSize, outProfile, outSize, false) != nullptr;
}

DecodedSampleTransform::~DecodedSampleTransform() { TransformDeleter()(cms_); }

void DecodedSampleTransform::convert(const std::uint16_t* src, float* dst, std::size_t n) const {
    if (tables_) {
        kernels::decodedToFloat(tables_->view, src, dst, n);
        return;
    }
    if (!cms_) return;
    // Through a small scratch run, so no full-size 16-bit copy is made.
    constexpr std::size_t kRun = 2048;
    std::array<std::uint16_t, 3 * kRun> scratch;
    for (std::size_t first = 0; first < n; first += kRun) {
        const std::size_t count = std::min(kRun, n - first);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(cms_), src + 3 * first, scratch.data(),
                       static_cast<cmsUInt32Number>(count));
        float* out = dst + 3 * first;
        for (std::size_t i = 0; i < 3 * count; ++i) out[i] = static_cast<float>(scratch[i]) * 1.5259022e-5f;
    }
}

}  // namespace vusk
