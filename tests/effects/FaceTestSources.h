// Test sources whose face detection gives chosen landmark sets, and a
// box-shaped face outline to draw them from.
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "core/Detections.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"

namespace vusk::test {

// A source whose face detection gives the chosen landmark sets.
class FacesSource : public ImageSource {
public:
    FacesSource(std::shared_ptr<RgbImage> image, std::vector<FaceLandmarks> faces) : faces_(std::move(faces)) {
        imageSize = image->size();
        imageData = std::move(image);
        profileType = TOLVA_RGB;
        imageMetadata = std::make_shared<ImageMetadata>();
        initDetection();
    }

protected:
    void initFacesFuture() override {
        const DetectedFaces found(faces_, imageSize);
        detection->faces = std::async(std::launch::deferred, [found] { return found; }).share();
    }

private:
    std::vector<FaceLandmarks> faces_;
};

// A face outline that is a box (down the left side, along the bottom, up the
// right side); the inner landmarks sit in its middle, far from the soft edge.
inline FaceLandmarks boxFace(int x0, int y0, int x1, int y1) {
    FaceLandmarks face{};
    for (int i = 0; i <= 16; ++i) {
        const float t = static_cast<float>(i) / 16.0f;
        if (t < 0.25f)
            face[static_cast<std::size_t>(i)] = {x0, y0 + static_cast<int>((y1 - y0) * t * 4.0f)};
        else if (t <= 0.75f)
            face[static_cast<std::size_t>(i)] = {x0 + static_cast<int>((x1 - x0) * (t - 0.25f) * 2.0f), y1};
        else
            face[static_cast<std::size_t>(i)] = {x1, y1 - static_cast<int>((y1 - y0) * (t - 0.75f) * 4.0f)};
    }
    face[16] = {x1, y0};
    for (std::size_t i = 17; i < 68; ++i) face[i] = {(x0 + x1) / 2, (y0 + y1) / 2};
    return face;
}

}  // namespace vusk::test
