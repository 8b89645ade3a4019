/*
 * Converts pixel buffers and single colours by one of two routes. When the pair is TOLVA_RGB to
 * SRGB in RGB order, directTolvaToSrgb selects runDirect, which shares blocks among TBB tasks and
 * finishes the remainder with tolvaRgbToSrgbPixel. Otherwise the float entry points build a Little
 * CMS transform for the call, spread the pixels over it in parallel and free it on return, while
 * the integer outputs refuse the request. The entry points check pointers, layout and size before
 * the first write, because the loops below them check nothing. 16-bit decoded input goes through
 * DecodedSampleTransform in bands of rows.
 */
#include "color/ColorTransform.h"

#include <lcms2.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "color/ColorMatrices.h"
#include "color/ColorProfiles.h"
#include "color/DecodedSampleTransform.h"
#include "color/TransferKernels.h"
#include "core/Guard.h"

namespace vusk {

namespace {

// Linear TolvaRGB -> linear sRGB, row-major (out = M x in).
constexpr const std::array<float, 9>& kM = kTolvaToSrgbMatrix;

// The direct path carries its own sRGB curve constants: they are part of what
// the path promises (its output values), not a shared colour-space helper.
inline float decodeSrgbDirect(float x) {
    // The constants are the sRGB formula with its divisions folded in: 0.94786733 is 1/1.055,
    // 0.052132703 is 0.055/1.055 and 0.07739938 is 1/12.92.
    return x > 0.04045f ? std::pow(x * 0.94786733f + 0.052132703f, 2.4f) : x * 0.07739938f;
}
// 1.055 p - 0.055 written as p + 0.055 (p - 1), so that white stays exactly 1
// in single precision.
inline float encodeSrgbDirect(float y) {
    // The negated comparison also sends NaN down the linear branch, so pow only sees values above
    // the threshold.
    if (!(y > 0.0031308f)) return 12.92f * y;
    const float p = std::pow(y, 0.41666666f);
    return p + 0.055f * (p - 1.0f);
}

// Pixels per parallel task of the direct path: large enough that a task
// costs far more than its scheduling, small enough to share out 24 MP well.
constexpr std::size_t kTaskPixels = 16384;

// Converts whole blocks of `blockPixels` pixels in parallel through the table
// kernels, then the tail pixel by pixel through the exact scalar routine;
// tail samples are scaled and truncated toward zero.
template <typename Out, typename TailFn>
void runDirect(const PixelRGB<float>* in, Out* out, std::size_t n, std::size_t blockPixels, TailFn tail) {
    // For example, 4099 pixels in blocks of 16 give 256 blocks and a tail of 3 pixels.
    const std::size_t blocks = n / blockPixels;
    // The grain counts blocks, not pixels: with blocks of 16 it is 16384 / 16 = 1024. The lower
    // bound of 1 matters because TBB needs a positive grain size.
    const std::size_t grain = std::max<std::size_t>(1, kTaskPixels / blockPixels);
    if (blocks > 0)
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, grain),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              // Tasks start and end on block borders, so which pixels take the
                              // kernel and which the tail depends on n alone and not on how TBB
                              // splits the range. Results therefore don't vary with the number of
                              // threads.
                              const std::size_t first = r.begin() * blockPixels;
                              kernels::tolvaToSrgb(in + first, out + first, (r.end() - r.begin()) * blockPixels);
                          });
    // Runs on the calling thread after the parallel part and handles at most blockPixels - 1
    // pixels. Each pixel is read in full before its place is written, which in-place float
    // conversion relies on.
    for (std::size_t i = blocks * blockPixels; i < n; ++i) out[i] = tail(tolvaRgbToSrgbPixel(in[i]));
}

// Gives the Little CMS format word for interleaved pixels, with 0 as the failure value that
// createCmsTransform tests for. Both enum values are used directly as indices, so the rows must
// stay in the order of ImageDataType and the columns in that of cmsTransformType.
cmsUInt32Number cmsPixelFormat(ImageDataType layout, cmsTransformType type) {
    static const cmsUInt32Number kFormats[4][3] = {
        {TYPE_RGBA_8, TYPE_RGBA_16, TYPE_RGBA_FLT},
        {TYPE_ARGB_8, TYPE_ARGB_16, TYPE_ARGB_FLT},
        {TYPE_RGB_8, TYPE_RGB_16, TYPE_RGB_FLT},
        {TYPE_BGR_8, TYPE_BGR_16, TYPE_BGR_FLT},
    };
    // Both range checks have to come before the lookup, which would otherwise read outside the
    // table.
    if (layout < IMAGE_DATA_TYPE_RGBA || layout > IMAGE_DATA_TYPE_BGR) {
        VUSK_GUARD("Unsupported imageDataType");
        return 0;
    }
    if (type < CMS_TRANSFORM_8U || type > CMS_TRANSFORM_32F) {
        VUSK_GUARD("Unsupported cmsTransformType");
        return 0;
    }
    return kFormats[layout][type];
}

// The buffers of this file hold three samples per pixel; a four-sample layout
// would make Little CMS step past their ends.
bool checkThreeSampleLayout(ImageDataType layout) {
    if (layout == IMAGE_DATA_TYPE_RGB || layout == IMAGE_DATA_TYPE_BGR) return true;
    if (layout == IMAGE_DATA_TYPE_RGBA || layout == IMAGE_DATA_TYPE_ARGB)
        VUSK_GUARD("Layout with four samples per pixel doesn't match a three-sample buffer");
    else
        VUSK_GUARD("Unsupported imageDataType");
    return false;
}

// Zero is accepted in either dimension and simply leads to no pixels being converted. Negative
// values must stop here, since pixelCount would turn them into huge unsigned counts.
bool checkSize(_Size<int> size) {
    if (size.width >= 0 && size.height >= 0) return true;
    VUSK_GUARD("Invalid image size");
    return false;
}

std::size_t pixelCount(_Size<int> size) {
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, more than a 32-bit int holds.
    return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
}

// Lets the conversions below return at any point without leaking the transform they made.
struct TransformDeleter {
    void operator()(void* t) const {
        if (t) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t));
    }
};
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// Float pixels through a Little CMS transform, each worker on its own range
// of the one shared handle.
void runFloatTransform(void* transform, const void* src, void* dst, std::size_t n) {
    if (n == 0) return;
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    constexpr std::size_t kPixelBytes = 3 * sizeof(float);
    // A grain of 1 only permits small ranges; TBB's default partitioner normally hands out larger
    // ones.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1), [&](const tbb::blocked_range<std::size_t>& r) {
        // Source and destination use the same offset, 12 bytes per pixel, so pixel 1000 starts at
        // byte 12000 in both. The ranges don't overlap, so workers never write the same pixel.
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), in + kPixelBytes * r.begin(),
                       out + kPixelBytes * r.begin(), static_cast<cmsUInt32Number>(r.end() - r.begin()));
    });
}

// BGR is left out because the direct path reads the first sample as red; with BGR the matrix would
// be applied to swapped channels.
bool directTolvaToSrgb(ImageDataColorProfileType from, ImageDataColorProfileType to, ImageDataType layout) {
    return layout == IMAGE_DATA_TYPE_RGB && from == TOLVA_RGB && to == SRGB;
}

}  // namespace

// The first clamp keeps the curve within its range; the second is needed because the matrix can
// carry a valid working-space colour below 0 or above 1 in linear sRGB.
PixelRGB<float> tolvaRgbToSrgbPixel(PixelRGB<float> in) {
    const float r = decodeSrgbDirect(clampUnit(in.r));
    const float g = decodeSrgbDirect(clampUnit(in.g));
    const float b = decodeSrgbDirect(clampUnit(in.b));
    return {encodeSrgbDirect(clampUnit(kM[0] * r + kM[1] * g + kM[2] * b)),
            encodeSrgbDirect(clampUnit(kM[3] * r + kM[4] * g + kM[5] * b)),
            encodeSrgbDirect(clampUnit(kM[6] * r + kM[7] * g + kM[8] * b))};
}

namespace {

// The sRGB curve both ways in double, odd about 0 so that colours outside
// the sRGB range keep their sign.
double decodeSrgbExact(double x) {
    // Recurses once at most, since -x is positive: -0.5 gives -decodeSrgbExact(0.5), about -0.214.
    // Without this, negative input would follow the linear segment however large it was.
    if (x < 0) return -decodeSrgbExact(-x);
    return x > 0.04045 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92;
}
double encodeSrgbExact(double y) {
    if (y < 0) return -encodeSrgbExact(-y);
    return y > 0.0031308 ? 1.055 * std::pow(y, 1.0 / 2.4) - 0.055 : 12.92 * y;
}

// encode(m x decode(in)) in double.
template <typename Matrix>
PixelRGB<float> throughLinear(const Matrix& m, PixelRGB<float> in) {
    // The linear values are double, so the matrix sums run in double even when m holds floats, as
    // kM does. Rounding to float happens once, at the end.
    const double r = decodeSrgbExact(in.r), g = decodeSrgbExact(in.g), b = decodeSrgbExact(in.b);
    return {static_cast<float>(encodeSrgbExact(m[0] * r + m[1] * g + m[2] * b)),
            static_cast<float>(encodeSrgbExact(m[3] * r + m[4] * g + m[5] * b)),
            static_cast<float>(encodeSrgbExact(m[6] * r + m[7] * g + m[8] * b))};
}

}  // namespace

PixelRGB<float> tolvaRgbToSrgbUnclamped(PixelRGB<float> in) { return throughLinear(kM, in); }

PixelRGB<float> srgbToTolvaRgbPixel(PixelRGB<float> in) {
    // Inverted once, on the first call, and kept; C++ makes that initialisation thread-safe.
    // Deriving it from kM keeps both directions matched if the matrix changes.
    static const std::array<double, 9> inv = color_detail::inverseOf(kM);
    return throughLinear(inv, in);
}

// Null profile pointers are allowed and end in a null result, which createEmbeddedFloatTransform
// relies on for colour spaces without a carried profile.
void* createCmsTransform(const void* inProfile, std::size_t inSize, cmsTransformType inType, const void* outProfile,
                         std::size_t outSize, cmsTransformType outType, ImageDataType layout, CmsTransformUse use) {
    cmsHPROFILE in = inProfile ? cmsOpenProfileFromMem(inProfile, static_cast<cmsUInt32Number>(inSize)) : nullptr;
    cmsHPROFILE out = outProfile ? cmsOpenProfileFromMem(outProfile, static_cast<cmsUInt32Number>(outSize)) : nullptr;
    cmsHTRANSFORM transform = nullptr;
    if (in && out) {
        const cmsUInt32Number outFormat = cmsPixelFormat(layout, outType);
        // The input format is looked up only once the output format is known to be good, so an
        // unsupported layout is reported once rather than twice.
        const cmsUInt32Number inFormat = outFormat ? cmsPixelFormat(layout, inType) : 0;
        if (inFormat && outFormat) {
            const cmsUInt32Number flags = use == CmsTransformUse::SharedAcrossThreads ? cmsFLAGS_NOCACHE : 0;
            transform = cmsCreateTransform(in, inFormat, out, outFormat, INTENT_PERCEPTUAL, flags);
            if (!transform) VUSK_GUARD("Can't create transform!");
        }
    } else {
        VUSK_GUARD("Can't create transform!");
    }
    // Little CMS doesn't need the profiles once the transform exists. Each handle is tested by
    // itself because one may have opened while the other failed.
    if (in) cmsCloseProfile(in);
    if (out) cmsCloseProfile(out);
    return transform;
}

namespace {
// An unsupported colour space leaves its data pointer null, so the failure reaches the caller as a
// null transform.
void* createEmbeddedFloatTransform(ImageDataColorProfileType from, ImageDataColorProfileType to, ImageDataType layout,
                                   CmsTransformUse use) {
    const void* inData = nullptr;
    const void* outData = nullptr;
    const std::size_t inSize = getEmbeddedColorProfile(inData, from);
    const std::size_t outSize = getEmbeddedColorProfile(outData, to);
    return createCmsTransform(inData, inSize, CMS_TRANSFORM_32F, outData, outSize, CMS_TRANSFORM_32F, layout, use);
}
}  // namespace

// Works from the ICC profiles rather than kM, so its results need not match tolvaRgbToSrgbPixel
// bit for bit.
void* createTolvaToSrgbTransform(CmsTransformUse use) {
    return createEmbeddedFloatTransform(TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, use);
}

void* createSrgbToTolvaTransform(CmsTransformUse use) {
    return createEmbeddedFloatTransform(SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGB, use);
}

PixelColorTransform::~PixelColorTransform() {
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

PixelRGB<float> PixelColorTransform::operator()(const PixelRGB<float>& colour) const {
    if (!transform_) return colour;
    // The transform reads and writes three packed floats per pixel; padding in PixelRGB would
    // break the cast-free call below.
    static_assert(sizeof(PixelRGB<float>) == 3 * sizeof(float));
    PixelRGB<float> out;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), &colour, &out, 1);
    return out;
}

bool colorTransformIpp(const void* src, void* dst, ImageDataColorProfileType from, ImageDataColorProfileType to,
                       ImageDataType layout, _Size<int> size) {
    if (!src || !dst) {
        VUSK_GUARD("Input or Output data is NULL!");
        return false;
    }
    if (!checkThreeSampleLayout(layout) || !checkSize(size)) return false;
    const std::size_t n = pixelCount(size);
    if (directTolvaToSrgb(from, to, layout)) {
        // Blocks of 4 with an identity tail: 10 pixels give 8 through the kernel and 2 through the
        // scalar routine.
        runDirect(static_cast<const PixelRGB<float>*>(src), static_cast<PixelRGB<float>*>(dst), n, 4,
                  [](PixelRGB<float> p) { return p; });
        return true;
    }
    TransformPtr transform(createEmbeddedFloatTransform(from, to, layout, CmsTransformUse::OneThread));
    if (!transform) return false;
    runFloatTransform(transform.get(), src, dst, n);
    return true;
}

namespace {
// Float in, integer samples out: blocks of four-pixel groups rounded, the
// tail truncated.
template <typename Sample, std::size_t kGroups>
bool directToInteger(const void* src, PixelRGB<Sample>* dst, ImageDataColorProfileType from,
                     ImageDataColorProfileType to, ImageDataType layout, _Size<int> size, float scale) {
    if (!src || !dst) {
        VUSK_GUARD("Input or Output data is NULL!");
        return false;
    }
    // An unsupported pair or layout returns false without raising a guard message here, unlike
    // null pointers and bad sizes.
    if (!directTolvaToSrgb(from, to, layout)) return false;
    if (!checkSize(size)) return false;
    runDirect(static_cast<const PixelRGB<float>*>(src), dst, pixelCount(size), 4 * kGroups, [scale](PixelRGB<float> p) {
        // The pixel is already clamped to [0, 1], so the product can't exceed the scale and the
        // cast stays in range. Truncation means 0.999 at scale 255 (254.745) becomes 254, while
        // exact white still reaches 255.
        return PixelRGB<Sample>(static_cast<Sample>(p.r * scale), static_cast<Sample>(p.g * scale),
                                static_cast<Sample>(p.b * scale));
    });
    return true;
}
}  // namespace

bool colorTransformIpp(const void* src, PixelRGB<unsigned char>* dst, ImageDataColorProfileType from,
                       ImageDataColorProfileType to, ImageDataType layout, _Size<int> size) {
    // Four groups make blocks of 16 pixels; the 16-bit overload uses two, so 8 pixels. The scale
    // must be the largest value of the sample type.
    return directToInteger<unsigned char, 4>(src, dst, from, to, layout, size, 255.0f);
}

bool colorTransformIpp(const void* src, PixelRGB<unsigned short>* dst, ImageDataColorProfileType from,
                       ImageDataColorProfileType to, ImageDataType layout, _Size<int> size) {
    return directToInteger<unsigned short, 2>(src, dst, from, to, layout, size, 65535.0f);
}

bool colorTransformIpp(const void* src, void* dst, const void* inProfile, std::size_t inSize, const void* outProfile,
                       std::size_t outSize, ImageDataType layout, _Size<int> size) {
    if (!src || !dst) {
        VUSK_GUARD("Input or Output data is NULL!");
        return false;
    }
    if (!checkThreeSampleLayout(layout) || !checkSize(size)) return false;
    // Goes through Little CMS even if the given profiles happen to describe TolvaRGB and sRGB; the
    // direct path is chosen by enum only.
    TransformPtr transform(
        createCmsTransform(inProfile, inSize, CMS_TRANSFORM_32F, outProfile, outSize, CMS_TRANSFORM_32F, layout));
    if (!transform) return false;
    runFloatTransform(transform.get(), src, dst, pixelCount(size));
    return true;
}

bool colorTransformImageMagickToVusk(const void* src, void* dst, const void* inProfile, std::size_t inSize,
                                     const void* outProfile, std::size_t outSize, ImageDataType layout,
                                     _Size<int> size) {
    // The buffers must not overlap: a float takes twice the room of a 16-bit sample, so writing
    // one band would overwrite input of later rows.
    if (!src || !dst) {
        VUSK_GUARD("Input or Output data is NULL!");
        return false;
    }
    if (!checkThreeSampleLayout(layout) || !checkSize(size)) return false;
    // One object serves all bands, so its setup is paid for once per image.
    const DecodedSampleTransform transform(inProfile, inSize, outProfile, outSize, layout);
    if (!transform.valid()) return false;
    const auto* in = static_cast<const std::uint16_t*>(src);
    auto* out = static_cast<float*>(dst);
    // Row bands, each read and written once.
    const auto width = static_cast<std::size_t>(size.width);
    // The inner bound avoids dividing by a zero width, the outer one keeps the grain positive. A
    // width of 6000 gives 2 rows, a width of 20000 gives 1.
    const std::size_t bandRows = std::max<std::size_t>(1, kTaskPixels / std::max<std::size_t>(width, 1));
    tbb::parallel_for(tbb::blocked_range<int>(0, size.height, static_cast<int>(bandRows)),
                      [&](const tbb::blocked_range<int>& rows) {
                          // Index of the band's first pixel; the factor 3 below turns it into
                          // samples. At width 6000, row 2 starts at pixel 12000 and sample 36000.
                          const std::size_t first = static_cast<std::size_t>(rows.begin()) * width;
                          transform.convert(in + 3 * first, out + 3 * first,
                                            static_cast<std::size_t>(rows.end() - rows.begin()) * width);
                      });
    return true;
}

}  // namespace vusk
