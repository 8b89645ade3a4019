#include "filters/HighlightExcess.h"

#include "filters/PixelLoops.h"

namespace vusk {

void splitHighlightExcess(PixelRGB<float>* image, PixelRGB<float>* excess, int width, int height, float factor) {
    auto split = [factor](float& v, float& e) {
        e = highlightExcessOf(v);
        v = clampUnit(v) * factor;
    };
    if (!excess) {
        forEachPixelIndex(width, height, [&](std::int64_t i) {
            image[i] = {clampUnit(image[i].r) * factor, clampUnit(image[i].g) * factor, clampUnit(image[i].b) * factor};
        });
        return;
    }
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        split(image[i].r, excess[i].r);
        split(image[i].g, excess[i].g);
        split(image[i].b, excess[i].b);
    });
}

void mergeHighlightExcessOf(PixelRGB<float>* image, const PixelRGB<float>* unsplit, int width, int height,
                            float factor) {
    const float inverse = 1.0f / factor;
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        image[i].r = inverse * image[i].r + highlightExcessOf(unsplit[i].r);
        image[i].g = inverse * image[i].g + highlightExcessOf(unsplit[i].g);
        image[i].b = inverse * image[i].b + highlightExcessOf(unsplit[i].b);
    });
}

void mergeHighlightExcess(PixelRGB<float>* image, const PixelRGB<float>* excess, int width, int height, float factor) {
    const float inverse = 1.0f / factor;
    forEachPixelIndex(width, height, [&](std::int64_t i) {
        image[i].r = inverse * image[i].r + excess[i].r;
        image[i].g = inverse * image[i].g + excess[i].g;
        image[i].b = inverse * image[i].b + excess[i].b;
    });
}

}  // namespace vusk
