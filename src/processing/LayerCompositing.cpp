/*
 * Blends a layer's image over the image below it, at full size or as thumbnails. The full-size and
 * thumbnail entry points meet in blendWithLayer, which first gathers the layer's masks through
 * layerBlendMask and multiplyMasks and then hands both images to blendLayerImages. The in-place
 * variant gathers the masks the same way but writes into the top picture, and it refuses before
 * touching that picture when it cannot do the blend. No state is kept between calls.
 */
#include "processing/LayerCompositing.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "processing/ImageLayer.h"

namespace vusk {

std::shared_ptr<const MaskImage> multiplyMasks(std::shared_ptr<const MaskImage> a, std::shared_ptr<const MaskImage> b,
                                               _Rect<int> rect) {
    // A missing mask counts as no restriction: with only b present b comes back, with neither the
    // result is null. The returned pointer then shares the caller's mask instead of holding a new
    // one.
    if (!a || !b || a->size() != b->size()) return a ? a : b;
    const int width = a->width(), height = a->height();
    auto out = std::make_shared<MaskImage>(a->size(), 1.0f);
    const float* pa = a->data();
    const float* pb = b->data();
    float* po = out->data();
    auto product = [&](std::size_t i) { po[i] = clampUnit(pa[i] * pb[i]); };
    if (rect.isEmptyRect()) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, a->area()), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) product(i);
        });
        return out;
    }
    // A rectangle reaching past the masks is cut to them: nothing is written outside.
    const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    // The right and bottom edges are summed in 64 bits, since x + width near the int limit would
    // overflow before the cut. On a mask 100 wide, x = -10 and width = 30 give x0 = 0 and x1 = 20.
    const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(rect.x) + rect.width, width));
    const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(rect.y) + rect.height, height));
    // A rectangle wholly outside the masks leaves the result at 1 everywhere.
    if (x1 <= x0 || y1 <= y0) return out;
    // Rows are split among threads; each row is its own stretch of the output, so no locking is
    // needed.
    tbb::parallel_for(y0, y1, [&](int y) {
        const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = x0; x < x1; ++x) product(start + static_cast<std::size_t>(x));
    });
    return out;
}

namespace {

std::shared_ptr<const MaskImage> processMaskOf(const BaseLayer& layer, bool thumbnail) {
    if (layer.type() != IMAGE_LAYER) return nullptr;
    const auto& image = static_cast<const ImageLayer&>(layer);
    return thumbnail ? image.processMaskThumbnail() : image.processWorkingMask();
}

// The mask a layer blends through: the image layer's process mask, times the
// layer's own mask when that is in use.
std::shared_ptr<const MaskImage> layerBlendMask(const BaseLayer& layer, bool thumbnail, _Rect<int> rect) {
    // Null for a layer that is not an image layer; multiplyMasks below then returns the layer's
    // own mask unchanged.
    std::shared_ptr<const MaskImage> m = processMaskOf(layer, thumbnail);
    if (layer.mask() && layer.isUseMask())
        m = multiplyMasks(m, thumbnail ? layer.maskThumbnail() : layer.workingMask(), rect);
    return m;
}

void blendWithLayer(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> base,
                    std::shared_ptr<ImageDataRGBf>& result, const BaseLayer& layer, bool thumbnail, _Rect<int> rect,
                    bool effectAmountPass) {
    // The masks are combined in both passes: the brush replay of a copied
    // layer runs whether or not its result is used.
    std::shared_ptr<const MaskImage> m = layerBlendMask(layer, thumbnail, rect);
    if (effectAmountPass)
        blendLayerImages(std::move(top), std::move(base), result, layer.getEffectAmount(), NORMAL, nullptr, rect);
    else
        blendLayerImages(std::move(top), std::move(base), result, layer.opacity(), layer.blendMode(), std::move(m),
                         rect);
}

}  // namespace

void blendLayer(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> base,
                std::shared_ptr<ImageDataRGBf>& result, std::shared_ptr<BaseLayer> layer, _Rect<int> rect,
                bool effectAmountPass) {
    if (!layer) return;
    blendWithLayer(std::move(top), std::move(base), result, *layer, false, rect, effectAmountPass);
}

bool blendLayerOverColourInPlace(ImageDataRGBf& top, PixelRGB<float> base, const BaseLayer& layer) {
    if (layer.blendMode() != NORMAL) return false;
    const std::shared_ptr<const MaskImage> m = layerBlendMask(layer, false, {});
    // The blend below runs over top.area() pixels and would read past a smaller mask, so the sizes
    // are compared before top is written.
    if (m && (m->width() != top.width() || m->height() != top.height())) return false;
    // Without a mask at full opacity the blend is top itself (blendLayerImages copies it).
    if (!m && layer.opacity() == 1.0f) return true;
    blendNormalOverColourInPlace(top.data(), base, m ? m->data() : nullptr, layer.opacity(), top.area());
    return true;
}

void blendLayerThumbnail(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> base,
                         std::shared_ptr<ImageDataRGBf>& result, std::shared_ptr<BaseLayer> layer,
                         bool effectAmountPass) {
    if (!layer) return;
    blendWithLayer(std::move(top), std::move(base), result, *layer, true, {}, effectAmountPass);
}

void blendLayerAndThumbnail(std::shared_ptr<const ImageDataRGBf> top, std::shared_ptr<const ImageDataRGBf> topThumbnail,
                            std::shared_ptr<const ImageDataRGBf> base,
                            std::shared_ptr<const ImageDataRGBf> baseThumbnail, std::shared_ptr<ImageDataRGBf>& result,
                            std::shared_ptr<ImageDataRGBf>& resultThumbnail, std::shared_ptr<BaseLayer> layer) {
    // The layer pointer is copied here and moved only in the second call; moved here, it would
    // reach the thumbnail blend as null and that blend would return without a result.
    blendLayer(std::move(top), std::move(base), result, layer, {}, false);
    blendLayerThumbnail(std::move(topThumbnail), std::move(baseThumbnail), resultThumbnail, std::move(layer), false);
}

}  // namespace vusk
