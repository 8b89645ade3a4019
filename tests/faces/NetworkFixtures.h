// The real frozen face-detector graph of the test data run through the
// network wrapper, and the photo input it expects.
#pragma once

#include <gtest/gtest.h>
#include <Magick++.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/TestUtil.h"
#include "core/ImageData.h"
#include "faces/TensorflowNN.h"
#include "frame/Log.h"
#include "io/ImageMagickStart.h"
#include "io/JpegFixtures.h"

namespace vusk::test {

// 200 detections of 7 floats: image id, class, confidence, x0, y0, x1, y1.
constexpr int kDetections = 200;
constexpr int kDetectionFields = 7;

class FaceDetectorNetwork : public TensorflowNN {
public:
    explicit FaceDetectorNetwork(bool withTextGraph = true) : withTextGraph_(withTextGraph) {}

protected:
    std::string inputName() const override { return "data"; }
    std::vector<std::string> outputNames() const override { return {"detection_out"}; }
    std::string modelName() const override { return "opencv_face_detector_uint8.pb"; }
    std::uint64_t outputSize(_Size<int>) const override { return kDetections * kDetectionFields; }
    std::string configName() const override { return withTextGraph_ ? "opencv_face_detector.pbtxt" : ""; }

private:
    bool withTextGraph_;
};

// The photo at w x h as float pixels in 0..1, channels in the given order.
inline std::shared_ptr<_ImageData<PixelRGB<float>>> photoAt(const std::filesystem::path& path, int w, int h,
                                                            const char* channels = "RGB") {
    initImageMagick();
    Magick::Image photo;
    photo.read(path.string());
    Magick::Geometry size(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
    size.aspect(true);
    photo.resize(size);
    auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(w, h), TOLVA_RGB);
    photo.write(0, 0, static_cast<std::size_t>(w), static_cast<std::size_t>(h), channels, Magick::FloatPixel,
                image->data());
    return image;
}

// The photo at w x h as the detector graph wants its input: B, G, R in 0..255
// less the training means.
inline std::shared_ptr<_ImageData<PixelRGB<float>>> detectorInput(const std::filesystem::path& path, int w, int h) {
    auto image = photoAt(path, w, h, "BGR");
    for (std::uint64_t i = 0; i < image->area(); ++i) {
        PixelRGB<float>& p = image->data()[i];
        p = {p.r * 255.0f - 104.0f, p.g * 255.0f - 177.0f, p.b * 255.0f - 123.0f};
    }
    return image;
}

// Everything fn writes on the standard output, log lines included.
inline std::string captureLogAndOutput(const std::function<void()>& fn) { return captureLog(fn); }

inline int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace vusk::test
