#include "processing/ImageComputeUnit.h"

namespace vusk {

void ImageComputeUnit::setTransformSettings(const ImageTransformSettings& settings) {
    ImageDataComputeUnit::setTransformSettings(settings);
    bool uncovered = false;
    if (settings.transformKind != 0 && source_) {
        const float w = static_cast<float>(settings.canvasSize.width);
        const float h = static_cast<float>(settings.canvasSize.height);
        const _Rect<int> r = source_->rect();
        for (const _Point<float> corner : {_Point<float>{0, 0}, {0, h}, {w, h}, {w, 0}}) {
            const _Point<float> p = settings.inverseTransformPoint(corner);
            if (!(p.x >= static_cast<float>(r.x) && p.x <= static_cast<float>(r.x + r.width) &&
                  p.y >= static_cast<float>(r.y) && p.y <= static_cast<float>(r.y + r.height)))
                uncovered = true;
        }
    }
    if (!uncovered) {
        coverageMask_.reset();
        return;
    }
    if (!coverageMask_) coverageMask_ = std::make_shared<MaskComputeUnit>(source_->size());
    coverageMask_->setTransformSettings(settings);
}

std::shared_ptr<MaskImage> ImageComputeUnit::getCoverageMask() const {
    return coverageMask_ ? coverageMask_->getFullResult() : nullptr;
}

std::shared_ptr<MaskImage> ImageComputeUnit::getCoverageMaskThumbnail() const {
    return coverageMask_ ? coverageMask_->getThumbnail() : nullptr;
}

std::shared_ptr<MaskImage> ImageComputeUnit::getCoverageMaskPreview() const {
    return coverageMask_ ? coverageMask_->getPreview() : nullptr;
}

void ImageComputeUnit::setUpdateCallback(Listener listener) const {
    if (source_) source_->setUpdateCallback(std::move(listener));
}

ImageLoadState ImageComputeUnit::getLoadState() const { return source_ ? source_->status() : LOAD_ERROR; }

DistortionCorrectionType ImageComputeUnit::distortionCorrectionType() const {
    return source_ ? source_->distortionCorrectionType() : DistortionCorrectionType{};
}

bool ImageComputeUnit::hasSky() const { return source_ && source_->hasSky(); }

}  // namespace vusk
