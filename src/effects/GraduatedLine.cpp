#include "effects/GraduatedLine.h"

namespace vusk {

GraduatedLine::GraduatedLine(const ImageTransformSettings& settings, int width, int height, float rotation,
                             float horizontalShift, float verticalShift) {
    // Input pixel -> canvas point.
    transform_.makeIdentity();
    transform_.translate(settings.regionRect.x, settings.regionRect.y);
    transform_.scale(static_cast<float>(static_cast<double>(settings.regionRect.width) / width),
                     static_cast<float>(static_cast<double>(settings.regionRect.height) / height));
    // The line is laid out on the crop when there is one, else on the canvas.
    const bool cropped = settings.crop != CropDescription();
    const float refWidth = static_cast<float>(cropped ? settings.crop.getCropRect().width : settings.canvasSize.width);
    referenceHeight_ = static_cast<float>(cropped ? settings.crop.getCropRect().height : settings.canvasSize.height);
    // Canvas point -> (along the line, signed distance from it) about the anchor.
    AffineTransform lineFrame;
    lineFrame.makeIdentity();
    lineFrame.rotate(-rotation);
    lineFrame.translate(-refWidth * horizontalShift, -referenceHeight_ * verticalShift);
    transform_.append(lineFrame);
}

ImageTransformSettings transformSettingsOf(const Effect& effect) {
    if (const auto additional = effect.additionalSettings(); additional && additional->transformSettings)
        return *additional->transformSettings;
    return {};
}

}  // namespace vusk
