// The per-pixel engine of the lens-correction effect: every output pixel is
// mapped back through offset, scale, perspective, lens distortion and
// chromatic aberration to three source positions, sampled there, blended
// toward a grey fill where it leaves the source, and its brightness raised
// by the vignetting gain. All mapping goes from output to source.
#pragma once

#include <array>
#include <atomic>
#include <vector>

#include "color/Curve.h"
#include "core/ImageData.h"
#include "processing/ImageTransformSettings.h"
#include "profiles/LensCorrectionData.h"
#include "profiles/LensMapper.h"

namespace vusk {

using Matrix3f = std::array<std::array<float, 3>, 3>;

// One record per run; read-only during the row loop apart from the output,
// the mask and allCovered, which each row writes for itself.
struct LensRemapSettings {
    ImageTransformSettings transform;
    // transform.inverseTransformPoint as one map, inverted once per run
    // rather than per pixel; setTransform keeps the two in step.
    AffineTransform canvasToSource = AffineTransform::identity();
    void setTransform(const ImageTransformSettings& t);

    _Rect<float> region;
    int w = 0, h = 0;  // output size

    float W = 0.0f, H = 0.0f;  // source size
    _Point<float> c;           // source centre
    float f = 1.0f;            // focal length of the perspective, in pixels

    float offX = 0.0f, offY = 0.0f;
    float fx = 1.0f, fy = 1.0f, sFit = 1.0f;
    Matrix3f Rx{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Matrix3f Ry = Rx;
    Matrix3f Rz = Rx;
    // Which of the three matrices turn by a non-zero angle.
    bool tiltV = false, tiltH = false, rotated = false;

    _Point<float> o;  // raw sensor frame offset of the lens mappers
    const LensCorrection* lensMapper = nullptr;
    const LensCorrection* vignetteMapper = nullptr;
    const LensCorrectionData::EmbeddedLensProfile* embeddedProfile = nullptr;

    float k = 0.0f;
    bool autoOn = false;
    float autoK = 0.0f, autoS = 1.0f;
    bool caOn = false, caAmounts = false, caModel = false;
    float fR = 1.0f, fB = 1.0f, kR = 1.0f, kB = 1.0f;
    bool onlyAberration = false;

    const PixelRGB<float>* pixels = nullptr;
    int pixelsWidth = 0, pixelsHeight = 0;
    float bx = 1.0f, by = 1.0f;

    std::vector<_Point<float>> sampleOffsets{{0.0f, 0.0f}};
    PixelRGB<float> fill{0.2f, 0.2f, 0.2f};

    float* mask = nullptr;
    PixelRGB<float>* output = nullptr;
    mutable std::atomic<bool> allCovered{true};

    const grfx::curve_t* vignetteCurve = nullptr;
    float vignetteAmount = 0.0f;

    const bool* stopFlag = nullptr;
};

// A curve holds at least two samples to be read as a radial curve.
inline bool isUsableRadialCurve(const grfx::curve_t& curve) { return curve.values.size() >= 2; }

void applyRadialCurveToPoint(float originX, float originY, _Point<float>& point, const grfx::curve_t& curve,
                             _Point<float> centre);
float radialCurveGain(float originX, float originY, _Point<float> point, const grfx::curve_t& curve,
                      _Point<float> centre);
// False where the manual polynomial folds over; the point then keeps what it
// had before the polynomial.
bool applyLensDistortion(float oX, float oY, _Point<float>& point, const LensCorrection* lensMapper,
                         const LensCorrectionData::EmbeddedLensProfile* embeddedProfile, _Point<float> centre, float k,
                         float autoK, float autoS, bool autoOn, float modelScale);
void mapOutputPoint(const LensRemapSettings& s, _Point<float> point, _Point<float>& red, _Point<float>& green,
                    _Point<float>& blue);
// The scale t along the ray from the centre whose distortion-corrected point
// lands closest to borderPoint.
double findFitScale(const LensRemapSettings& s, _Point<float> borderPoint);
void remapRow(const LensRemapSettings& s, int y);

}  // namespace vusk
