// Tone retouching of the eyes, the eyebrows and the lips of every face.
// Each step builds one soft mask over the feature of all faces, then runs
// masked operators that move each pixel toward its retouched value t in
// proportion to the mask m: p + (t - p) x m per channel. The operators read
// only the source and the mask and write only the destination, each pixel at
// its own index; a pixel whose mask is not above 0 is never written. Source
// and destination may be one image; all three have the same size.
#pragma once

#include <memory>

#include "core/ImageData.h"
#include "core/MaskImage.h"
#include "faces/FaceRecord.h"

namespace vusk {

// The image a step reads and the one it writes; one image when the step runs in place.
using FaceSource = std::shared_ptr<const _ImageData<PixelRGB<float>>>;
using FaceImage = std::shared_ptr<_ImageData<PixelRGB<float>>>;
using FaceMask = std::shared_ptr<MaskImage>;
using MaskSource = std::shared_ptr<const MaskImage>;

// Contrast s about the mask-weighted mean grey of the source.
void applyMaskedContrast(FaceSource source, FaceImage destination, MaskSource mask, float strength);
// The same, keeping only the channels that get darker.
void applyMaskedDarkening(FaceSource source, FaceImage destination, MaskSource mask, float strength);
// The S-curve exposure gain 1 + s on every channel.
void applyMaskedExposure(FaceSource source, FaceImage destination, MaskSource mask, float strength);
// Chroma gain s in YCbCr, keeping only the channels that get darker.
void applyMaskedSaturationDarkening(FaceSource source, FaceImage destination, MaskSource mask, float strength);

// Darkens the eyebrow bands of the faces.
void retouchEyebrows(FaceSource source, FaceImage destination, const FaceList& faces, float strength);
// Exposure (when above 0), then contrast (when above 1) of the eyes.
void retouchEyeTone(FaceSource source, FaceImage destination, const FaceList& faces, float contrast, float exposure);
// Darkening (when above 1), then saturation darkening (when above 0) of the lips.
void retouchLips(FaceSource source, FaceImage destination, const FaceList& faces, float darkening, float saturation);

// The eye mask of retouchEyeTone: both eyes of every face, softened by
// max(trunc(0.02 x face width), 1).
FaceMask createEyesMask(const FaceList& faces, _Size<int> size);

}  // namespace vusk
