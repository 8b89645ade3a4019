// Face detection with 68 landmarks per face. The detector and the landmark
// predictor are process-wide; every detection runs under one lock, from the
// image conversion to the last landmark. Without a loaded landmark model no
// face is found, at once. Exceptions of the detector pass to the caller.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/Detections.h"
#include "core/ImageData.h"

namespace vusk {

// The faces of the image on its full-size colour conversion (each channel
// trunc(c x 255)), in its own pixel grid; logs "Number of faces detected: %i".
std::vector<FaceLandmarks> detectFaceLandmarks(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);

// The faces found on a grey copy (trunc((g + r + b) x 0.33333334 x 255))
// whose longer side is brought to size (0 or less: no resizing), mapped back
// into the image's coordinates; prints the count on standard output.
std::vector<FaceLandmarks> detectFaceLandmarksGray(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, int size);

// The factor by which the grey variant resizes an image: size / longer side,
// or 1 when size is 0 or less.
float grayDetectionScale(_Size<int> imageSize, int size);

// detectFaceLandmarks on the image reduced so that its longer side is at
// most 700, with the landmarks mapped back.
std::vector<FaceLandmarks> detectFaceLandmarksLimited(std::shared_ptr<const _ImageData<PixelRGB<float>>> image);
// The same with another detector in place of detectFaceLandmarks.
using ColorFaceDetector = std::function<std::vector<FaceLandmarks>(std::shared_ptr<const _ImageData<PixelRGB<float>>>)>;
std::vector<FaceLandmarks> detectFaceLandmarksLimited(std::shared_ptr<const _ImageData<PixelRGB<float>>> image,
                                                      const ColorFaceDetector& detect);

// Every coordinate becomes trunc(coordinate x (1 / factor)); factor 0 changes nothing.
void scaleFaceLandmarks(std::vector<FaceLandmarks>& faces, float factor);

}  // namespace vusk
