#include "raw/RawImageDevelop.h"

namespace vusk {

void RawImageDevelop::develop(std::shared_ptr<const _ImageData<PixelRGB<float>>> source,
                              std::shared_ptr<_ImageData<PixelRGB<float>>> target,
                              std::shared_ptr<const _ImageData<PixelRGB<float>>>, const SarvikExifData&, float,
                              _Rect<int>, bool) {
    if (source.get() != target.get()) source->copyTo(target);
}

RawImageDevelop::cached_t RawImageDevelop::highlightsStage(std::shared_ptr<const _ImageData<PixelRGB<float>>>, float,
                                                           float, float) {
    return {};
}
RawImageDevelop::cached_t RawImageDevelop::shadowsStage(std::shared_ptr<const _ImageData<PixelRGB<float>>>, float,
                                                        float) {
    return {};
}

void applyHueSatMap(PixelRGB<float>&, const DCPData::hue_sat_map_t&, const DCPData::curve_t*,
                    const DCPData::curve_t*) {}
void applyChromaBoost(PixelRGB<float>&) {}
void applyProfileColor(const DCPData&, const std::array<float, 9>&, PixelRGB<float>*, std::size_t) {}
void applyProfileTone(const DCPData&, const DevelopToneBase&, PixelRGB<float>*, std::size_t) {}

}  // namespace vusk
