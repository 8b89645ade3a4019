// Conversions between colour spaces of interleaved pixel buffers: through
// Little CMS between ICC profiles, and a direct matrix-and-curve path for the
// most frequent case, the working space TolvaRGB into sRGB.
//
// Buffers are width x height pixels without row padding. The float-to-float
// conversions accept the same buffer as source and destination. Only the
// three-sample layouts (RGB, BGR) are accepted, since every buffer here steps
// three samples per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ImageData.h"
#include "core/Types.h"

namespace vusk {

// Sample type on one side of a Little CMS transform.
enum cmsTransformType : std::int32_t {
    CMS_TRANSFORM_8U = 0,
    CMS_TRANSFORM_16U = 1,
    CMS_TRANSFORM_32F = 2,
};

// Who calls a transform. Little CMS keeps the last colour it converted inside
// the transform and updates it on every call; a transform that several
// threads call at once (a table fill's rule, for one) is made without that
// cache (cmsFLAGS_NOCACHE).
enum class CmsTransformUse : std::int32_t {
    OneThread = 0,
    SharedAcrossThreads = 1,
};

// A new Little CMS transform (cmsHTRANSFORM as void*) from the input to the
// output ICC profile with the perceptual intent, or null ("Can't create
// transform!" when a profile cannot be opened). The caller deletes it with
// cmsDeleteTransform. Nothing is cached: every call parses both profiles.
void* createCmsTransform(const void* inProfile, std::size_t inSize, cmsTransformType inType, const void* outProfile,
                         std::size_t outSize, cmsTransformType outType, ImageDataType layout,
                         CmsTransformUse use = CmsTransformUse::OneThread);

// Float RGB transforms between the carried TolvaRGB and sRGB profiles, for
// converting single colours; the caller deletes them.
void* createTolvaToSrgbTransform(CmsTransformUse use = CmsTransformUse::OneThread);
void* createSrgbToTolvaTransform(CmsTransformUse use = CmsTransformUse::OneThread);

// An owned float RGB transform of single colours (one made by the factories
// above); null when it could not be made. Made with
// CmsTransformUse::SharedAcrossThreads, it may convert from several threads at
// once, as a table fill's rule does.
class PixelColorTransform {
public:
    explicit PixelColorTransform(void* transform) : transform_(transform) {}
    PixelColorTransform(const PixelColorTransform&) = delete;
    PixelColorTransform& operator=(const PixelColorTransform&) = delete;
    ~PixelColorTransform();

    bool valid() const { return transform_ != nullptr; }
    // The colour converted; unchanged when there is no transform.
    PixelRGB<float> operator()(const PixelRGB<float>& colour) const;

private:
    void* transform_;
};

// Float to float between two carried profiles. TolvaRGB -> sRGB with the RGB
// layout takes the direct path, which clamps to [0, 1]: whole blocks of four
// pixels through the table kernels (within 1e-6 of the exact formulas), the
// few pixels left through tolvaRgbToSrgbPixel. The others go through Little
// CMS unclamped.
bool colorTransformIpp(const void* src, void* dst, ImageDataColorProfileType from, ImageDataColorProfileType to,
                       ImageDataType layout, _Size<int> size);

// Float in, 8-bit or 16-bit out; only TolvaRGB -> sRGB with the RGB layout,
// anything else returns false without touching dst.
bool colorTransformIpp(const void* src, PixelRGB<unsigned char>* dst, ImageDataColorProfileType from,
                       ImageDataColorProfileType to, ImageDataType layout, _Size<int> size);
bool colorTransformIpp(const void* src, PixelRGB<unsigned short>* dst, ImageDataColorProfileType from,
                       ImageDataColorProfileType to, ImageDataType layout, _Size<int> size);

// Float to float between two caller-given ICC profiles; nothing is clamped.
bool colorTransformIpp(const void* src, void* dst, const void* inProfile, std::size_t inSize, const void* outProfile,
                       std::size_t outSize, ImageDataType layout, _Size<int> size);

// 16-bit samples as decoded by ImageMagick in, floats out, between two ICC
// profiles, in row bands on all cores (see DecodedSampleTransform, which
// callers converting band by band use directly).
bool colorTransformImageMagickToVusk(const void* src, void* dst, const void* inProfile, std::size_t inSize,
                                     const void* outProfile, std::size_t outSize, ImageDataType layout,
                                     _Size<int> size);

// The direct TolvaRGB -> sRGB conversion of one pixel with the exact curve
// formulas (clamp, decode, matrix, clamp, encode): the reference of the
// table kernels and the routine of the tail pixels.
PixelRGB<float> tolvaRgbToSrgbPixel(PixelRGB<float> in);

// The same conversion in double without its clamps (the curves continue
// oddly below 0): colours of the working space outside the sRGB gamut come
// out beyond [0, 1].
PixelRGB<float> tolvaRgbToSrgbUnclamped(PixelRGB<float> in);

// Its inverse, also unclamped, so that tolvaRgbToSrgbPixel gives an sRGB
// colour back wherever it lies in the working space's range.
PixelRGB<float> srgbToTolvaRgbPixel(PixelRGB<float> in);

}  // namespace vusk
