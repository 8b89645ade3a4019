#include "effects/face/FaceShadowsHighlights.h"

#include "effects/face/RetouchBlend.h"
#include "filters/GuidedTone.h"
#include "filters/PixelLoops.h"

namespace vusk {

void applyFaceShadowsHighlights(FaceSource source, FaceImage destination, MaskSource mask, float highlights,
                                float shadows, float contrast, float weight) {
    if (!sameSize(source, destination, mask) || source->area() == 0) return;
    const int w = source->width(), h = source->height();
    _ImageData<PixelRGB<float>> adjusted(source->size(), source->colorProfileType());
    // By position: highlights, shadows, contrast, then the radius scale.
    guidedSkinSmooth(source->data(), adjusted.data(), w, h, highlights, shadows, contrast, 1.0f);
    const PixelRGB<float>* s = source->data();
    const PixelRGB<float>* t = adjusted.data();
    PixelRGB<float>* dst = destination->data();
    const float* m = mask->data();
    forEachPixelIndex(w, h, [&](std::int64_t i) {
        const float k = m[i] * weight;
        // Outside the faces the source itself, whatever the adjustment holds there.
        dst[i] = k != 0.0f ? blendToward(s[i], t[i], k) : s[i];
    });
}

}  // namespace vusk
