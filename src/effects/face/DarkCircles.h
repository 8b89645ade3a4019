// Brightening of the dark circles under the eyes toward the mean brightness
// of the same side of the face, and the widened eye mask that eye sharpening
// works through.
#pragma once

#include <memory>
#include <vector>

#include "core/ImageData.h"
#include "core/MaskImage.h"
#include "effects/face/FeatureTone.h"

namespace vusk {

// Writes only pixels inside the under-eye masks: those whose blurred luma is
// below their side's reference are brightened in the S-curve's linear domain
// by amount, less where they would end brighter than the reference.
void reduceDarkCircles(FaceSource source, FaceImage destination, const FaceList& faces, float amount);

// Mean of r/3 + g/3 + b/3 over the pixels whose mask is above 0.5; 0 when none is.
float meanBrightnessInMask(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, MaskSource mask);

// Both eyes of every face with the lids moved 2.3 x 3.0 and the corners 2.0
// times apart from their means, softened by trunc(0.04 x face width) (1 below 2).
FaceMask createEyesSharpenMask(const FaceList& faces, _Size<int> size);

// Scales the points at the indices (in list order) about their integer mean;
// indices outside the polygon are left out.
void scaleSelectedPoints(Polygon& polygon, const std::vector<int>& indices, float fx, float fy);

}  // namespace vusk
