/*
 * Retouches the detected faces of a picture in a fixed chain of steps. processImage copies the
 * input to the output, maps the landmarks to the region and builds one faces mask that several
 * steps share. If a mask switch is on, it paints the chosen masks over the copy and stops there;
 * otherwise the steps run one after another on the output, each skipped while its setting is
 * neutral. The steps are held as a table of callables, so a caller can construct the effect with
 * others than those of libraryFaceSteps. Faces and masks are made anew for each call.
 */
#include "effects/face/FaceEffect.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "effects/EffectChecks.h"
#include "effects/face/DarkCircles.h"
#include "effects/face/EyeSharpening.h"
#include "effects/face/FaceShadowsHighlights.h"
#include "effects/face/FaceWarps.h"
#include "effects/face/SkinSteps.h"
#include "effects/face/TeethWhitening.h"
#include "faces/FaceMasks.h"
#include "faces/FaceTransform.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "frame/ParameterNames.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

namespace pn = param_name;

// Regions whose shorter side is below this are passed through unretouched.
constexpr int kSmallestRetouchedSide = 300;
// The eyes may grow only while the gap between their squares exceeds three
// square widths; at six they may grow fully.
constexpr float kLimitPerGap = 0.6666667f;

float identity(float x) { return x; }

// The name has two uses: it is the parameter that switches the overlay on and the key by which
// overlayMask finds the mask.
struct Overlay {
    const char* name;
    PixelRGB<float> color;
};

// In drawing order: later overlays lie over earlier ones.
constexpr Overlay kOverlays[] = {
    {pn::FaceMask, {0, 0, 1}},     {pn::SkinMask, {1, 0, 1}},        {pn::DarkCirclesMask, {1, 0, 0}},
    {pn::EyebrowsMask, {1, 0, 0}}, {pn::EyesMask, {0, 1, 0}},        {pn::LipsMask, {1, 1, 0}},
    {pn::TeethMask, {0, 1, 1}},    {pn::EyesSharpenMask, {1, 0, 1}},
};

// Moves each channel toward the colour by the mask value: 0.4 toward 1 at mask 0.5 gives 0.7. The
// mask is indexed like the image, so both must have the same size.
void overlay(_ImageData<PixelRGB<float>>& image, const MaskImage& mask, PixelRGB<float> k) {
    PixelRGB<float>* p = image.data();
    const float* m = mask.data();
    forEachPixelIndex(image.width(), image.height(), [&](std::int64_t i) {
        const PixelRGB<float> v = p[i];
        p[i] = {v.r + (k.r - v.r) * m[i], v.g + (k.g - v.g) * m[i], v.b + (k.b - v.b) * m[i]};
    });
}

// Each mask is made when its overlay is drawn, and goes once it is drawn.
std::shared_ptr<MaskImage> overlayMask(const char* name, const FaceList& faces, _Size<int> size,
                                       const std::shared_ptr<MaskImage>& facesMask) {
    // The faces mask is the one the caller already has and is handed back as it is, so it must not
    // be written through the result.
    if (std::strcmp(name, pn::FaceMask) == 0) return facesMask;
    if (std::strcmp(name, pn::SkinMask) == 0) return subtractFeaturesFromMask(faces, facesMask);
    if (std::strcmp(name, pn::DarkCirclesMask) == 0) return createUnderEyesMask(faces, size);
    if (std::strcmp(name, pn::EyebrowsMask) == 0) return createEyebrowsMask(faces, size);
    if (std::strcmp(name, pn::EyesMask) == 0) return createEyesMask(faces, size);
    if (std::strcmp(name, pn::LipsMask) == 0) return createLipsMask(faces, size);
    if (std::strcmp(name, pn::TeethMask) == 0) return createTeethMask(faces, size);
    // Any name not matched above ends here. A new row in kOverlays therefore needs its own branch,
    // or it would show this mask.
    return createEyesSharpenMask(faces, size);
}

}  // namespace

// Only fills the table; processImage decides which entries run, in what order and with which
// values. An entry must be callable whenever its setting can leave the neutral value.
FaceEffectSteps libraryFaceSteps() {
    FaceEffectSteps s;
    s.darkCircles = reduceDarkCircles;
    s.shadowsHighlights = applyFaceShadowsHighlights;
    s.redEyes = removeRedEyes;
    s.smoothSkin = smoothSkin;
    s.redSkin = fixRedSkin;
    s.eyebrows = retouchEyebrows;
    s.eyeTone = retouchEyeTone;
    s.sharpenEyes = sharpenEyes;
    s.lips = retouchLips;
    s.teeth = whitenTeeth;
    s.enlargeEyes = enlargeEyes;
    s.slimFaces = slimFaces;
    return s;
}

float eyeEnlargementLimit(const FaceRecord& face) {
    const _Rect<int>& A = face.eyeRects[0];
    const _Rect<int>& B = face.eyeRects[1];
    // The midpoint of the gap between the two eye rectangles, with the first expected to lie left
    // of the second.
    const int c = (A.x + A.width + B.x) / 2;
    const float g = static_cast<float>(B.x - c);
    // g is about half the gap. Squares 40 wide with a gap of 180 give g = 90 and 0.6666667 / 40 *
    // 90 - 1 = 0.5. Overlapping or swapped rectangles make g negative, and the clamp turns that
    // into 0: no enlargement.
    const float L = (kLimitPerGap / static_cast<float>(std::max(A.width, B.width))) * g - 1.0f;
    return std::clamp(L, 0.0f, 1.0f);
}

FaceEffect::FaceEffect() : FaceEffect(libraryFaceSteps()) {}

FaceEffect::FaceEffect(FaceEffectSteps steps) : Effect(effect_id::VUSKFaceEffect), steps_(std::move(steps)) {
    // defaultParameters is virtual, and a call reaches the table of this class only once its own
    // constructor runs, not from the base constructor.
    setParametersDefault();
}

std::vector<Parameter> FaceEffect::defaultParameters() const {
    struct Row {
        const char* name;
        float min, max, def;
    };
    // Several steps are active by default. The mask switches start at 0, since one of them above 0
    // replaces the retouching.
    static constexpr Row kRows[] = {
        {pn::ATAmount, 0, 100, 0},        {pn::Highlights, -100, 100, -37},
        {pn::Shadows, -100, 100, 35},     {pn::SHContrast, 0, 100, 75},
        {pn::EnlargeEyes, 0, 100, 40},    {pn::SlimFace, 0, 100, 16},
        {pn::SlimArea, 0, 40, 20},        {pn::RedEyes, 0, 100, 0},
        {pn::FixRedSkin, 0, 100, 100},    {pn::Smooth, 0, 100, 25},
        {pn::SmoothRad, 0, 100, 35},      {pn::SmoothEps, 0, 100, 33},
        {pn::EyebrowDarken, 0, 100, 20},  {pn::EyesContrast, 0, 100, 17},
        {pn::EyesExposure, 0, 100, 0},    {pn::EyesSharpen, 0, 100, 0},
        {pn::SharpenRadius, 0, 100, 75},  {pn::SharpenMasking, 0, 100, 35},
        {pn::Dehalo, 0, 100, 50},         {pn::DarkCircles, 0, 100, 100},
        {pn::LipsDarken, 0, 100, 0},      {pn::LipsSaturationDarken, 0, 100, 5},
        {pn::TeethWhitening, 0, 100, 15}, {pn::FaceMask, 0, 1, 0},
        {pn::SkinMask, 0, 1, 0},          {pn::DarkCirclesMask, 0, 1, 0},
        {pn::EyebrowsMask, 0, 1, 0},      {pn::EyesMask, 0, 1, 0},
        {pn::LipsMask, 0, 1, 0},          {pn::TeethMask, 0, 1, 0},
        {pn::EyesSharpenMask, 0, 1, 0},
    };
    std::vector<Parameter> list;
    for (const Row& r : kRows) list.emplace_back(r.name, r.min, r.max, r.def, false, identity);
    return list;
}

// False is returned only for an unfit output. Small regions, pictures without faces and failing
// steps all count as success.
bool FaceEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const auto& input = ctx.inImage;
    const FaceImage work = ctx.outImage;
    // Copying first means that every early return below leaves a complete picture in the output.
    if (input->area() > 0) std::memcpy(work->data(), input->data(), input->sizeInBytes());
    if (std::min(input->width(), input->height()) < kSmallestRetouchedSide) return true;
    const EffectParameters& p = parameters();
    try {
        // This is caught below like a failing step: the message is logged and the output stays the
        // plain copy.
        if (!ctx.image) throw std::runtime_error("The face effect has no source image to take faces from");
        const DetectedFaces detected = ctx.image->getFaces();
        // Brings the landmarks into the pixel coordinates of the region, in which the masks and
        // steps below work.
        const std::vector<FaceLandmarks> sets =
            transformFacesToRoi(detected.first, detected.second, input->size(), ctx.image->rect(), ctx.rect);
        FaceList faces;
        for (const FaceLandmarks& set : sets) faces.emplace_back(set);
        if (faces.empty()) return true;
        // Made once, then shared by the overlays, the shadows and highlights step and the two skin
        // masks derived from it.
        const auto facesMask = createFacesMask(sets, input->size());

        bool shown = false;
        for (const Overlay& o : kOverlays) {
            if (!(getParameterValue(p, o.name) > 0.0f)) continue;
            overlay(*work, *overlayMask(o.name, faces, input->size(), facesMask), o.color);
            shown = true;
        }
        // The overlays lie on the unretouched copy; no retouching step runs in a call that shows
        // one.
        if (shown) return true;

        const float darkCircles = mapParameterValue(p, pn::DarkCircles, 0.0f, 1.0f);
        // The only step that reads the input instead of the output. It must stay first: run later,
        // it would blend from unretouched pixels and undo earlier steps under the eyes.
        if (darkCircles > 0.0f) steps_.darkCircles(input, work, faces, darkCircles);
        const float amount = mapParameterValue(p, pn::ATAmount, 0.0f, 1.0f);
        // The range is reversed: the slider at -100 gives 1 and at 100 gives -1.
        const float highlights = mapParameterValue(p, pn::Highlights, 1.0f, -1.0f);
        const float shadows = mapParameterValue(p, pn::Shadows, -1.0f, 1.0f);
        const float contrast = mapParameterValue(p, pn::SHContrast, 0.0f, 5.0f, 1.0f);
        // The amount defaults to 0, so the step stays off until it is raised, although highlights
        // and shadows have defaults other than 0.
        if (highlights != 0.0f && shadows != 0.0f && contrast > 0.0f && amount > 0.0f)
            steps_.shadowsHighlights(work, work, facesMask, highlights, shadows, contrast, amount);
        const float redEyes = mapParameterValue(p, pn::RedEyes, 0.0f, 1.0f);
        if (redEyes > 0.0f)
            for (const FaceRecord& face : faces) steps_.redEyes(face, work, work, redEyes);
        // The skin mask is built inside the call, so its cost arises only when smoothing runs.
        const float smooth = mapParameterValue(p, pn::Smooth, 0.0f, 1.0f);
        if (smooth > 0.0f)
            steps_.smoothSkin(work, work, faces, smooth, mapParameterValue(p, pn::SmoothRad, 0.0f, 2.0f),
                              mapParameterValue(p, pn::SmoothEps, 0.0f, 2.0f),
                              *subtractFeaturesFromMask(faces, facesMask));
        const float redSkin = mapParameterValue(p, pn::FixRedSkin, 0.0f, 1.0f);
        if (redSkin > 0.0f) steps_.redSkin(work, work, faces, *subtractMouthFromMask(faces, facesMask), redSkin);
        // A factor, for which 1 and not 0 is neutral; the same holds for the eye contrast and both
        // lip values below.
        const float eyebrows = mapParameterValue(p, pn::EyebrowDarken, 1.0f, 1.5f);
        if (eyebrows > 1.0f) steps_.eyebrows(work, work, faces, eyebrows);
        const float eyesContrast = mapParameterValue(p, pn::EyesContrast, 1.0f, 1.5f);
        const float eyesExposure = mapParameterValue(p, pn::EyesExposure, 0.0f, 0.1f);
        // Contrast and exposure share one step, so either one leaving its neutral value runs it
        // with both.
        if (eyesContrast > 1.0f || eyesExposure > 0.0f) steps_.eyeTone(work, work, faces, eyesContrast, eyesExposure);
        const float sharpen = mapParameterValue(p, pn::EyesSharpen, 0.0f, 30.0f);
        if (sharpen > 0.0f)
            steps_.sharpenEyes(work, work, faces, sharpen, mapParameterValue(p, pn::SharpenRadius, 0.6f, 2.0f),
                               mapParameterValue(p, pn::SharpenMasking, 0.0f, 1.0f, 0.35f),
                               mapParameterValue(p, pn::Dehalo, 0.0f, 1.0f, 0.4f));
        const float lipsDarken = mapParameterValue(p, pn::LipsDarken, 1.0f, 1.5f);
        const float lipsSaturation = mapParameterValue(p, pn::LipsSaturationDarken, 1.0f, 2.0f);
        if (lipsDarken > 1.0f || lipsSaturation > 1.0f) steps_.lips(work, work, faces, lipsDarken, lipsSaturation);
        const float teeth = mapParameterValue(p, pn::TeethWhitening, 1.0f, 1.05f);
        if (teeth > 0.0f) steps_.teeth(work, work, faces, teeth);
        // The warps come after the tonal steps because they move pixels: the masks and landmarks
        // used above describe the picture before any warp.
        for (const FaceRecord& face : faces) {
            const float limit = eyeEnlargementLimit(face);
            // The limit is the upper end of the slider's range for this face: with a limit of 0.5
            // the full slider gives 0.5, so one setting can enlarge the eyes of two faces
            // differently.
            if (limit > 0.0f) steps_.enlargeEyes(face, work, work, mapParameterValue(p, pn::EnlargeEyes, 0.0f, limit));
        }
        const float slim = mapParameterValue(p, pn::SlimFace, 0.0f, 0.5f);
        if (slim > 0.0f) steps_.slimFaces(work, work, faces, slim, mapParameterValue(p, pn::SlimArea, 0.0f, 0.4f));
    } catch (const std::exception& e) {
        // The run stops at the failing step: the output keeps the steps that
        // finished before it.
        LogError("%s", e.what());
    }
    // Also reached after a caught exception, so a caller learns of a failed step only from the
    // log.
    return true;
}

}  // namespace vusk

// Stands outside the namespace, hence the qualified names.
VUSK_REGISTER_EFFECT(vusk::FaceEffect, vusk::effect_id::VUSKFaceEffect)
