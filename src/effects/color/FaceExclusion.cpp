/*
 * Limits another effect's change to the area outside faces, in two steps around that effect. The
 * constructor secures the input pixels before the effect runs, and apply blends them back over the
 * finished output by the face mask.
 */
#include "effects/color/FaceExclusion.h"

#include "faces/FaceMasks.h"
#include "faces/FaceTransform.h"
#include "filters/PixelLoops.h"
#include "io/Image.h"

namespace vusk {

namespace {
constexpr char kExcludeFace[] = "Exclude face";
constexpr float kSwitchOn = 0.5f;
}  // namespace

Parameter excludeFaceParameter() {
    return Parameter(kExcludeFace, 0.0f, 1.0f, 1.0f, false, [](float x) { return x; });
}

bool isExcludeFaceOn(const EffectParameters& parameters) {
    return getParameterValue(parameters, kExcludeFace) > kSwitchOn;
}

FaceExclusion::FaceExclusion(const EffectCallContext& ctx, bool enabled)
    : enabled_(enabled && ctx.image && ctx.inImage && ctx.outImage), input_(ctx.inImage) {
    // Only a shared buffer needs the copy. Otherwise input_ refers to the caller's image, which
    // must stay unchanged until apply.
    if (enabled_ && ctx.inImage->data() == ctx.outImage->data()) input_ = ctx.inImage->copy();
}

void FaceExclusion::apply(EffectCallContext& ctx) const {
    if (!enabled_) return;
    const DetectedFaces faces = ctx.image->getFaces();
    // Without faces the effect's output stands as written.
    if (faces.first.empty()) return;
    const _Size<int> size = input_->size();
    const auto mapped = transformFacesToRoi(faces.first, faces.second, size, ctx.image->rect(), ctx.rect);
    const std::shared_ptr<MaskImage> mask = createFacesMask(mapped, size);
    const float* m = mask->data();
    const PixelRGB<float>* in = input_->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(size.width, size.height, [&](std::int64_t i) {
        // With a mask of 0.25, w is 0.75, so input 0.2 and output 0.6 give 0.5.
        const float w = 1.0f - m[i];
        const PixelRGB<float> a = in[i], b = out[i];
        out[i] = {(b.r - a.r) * w + a.r, (b.g - a.g) * w + a.g, (b.b - a.b) * w + a.b};
    });
}

}  // namespace vusk
