// Exposure brackets for the HDR tests: a real photo, linearised, scaled by a
// number of stops, clipped and written as a JPEG with the EXIF exposure tags
// a camera would write; and small synthetic frames.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgproc.hpp>

#include "common/TestUtil.h"
#include "core/ImageData.h"
#include "hdr/Alignment.h"
#include "hdr/HDRFrame.h"
#include "io/Image.h"
#include "io/JpegFixtures.h"
#include "reader/ImageReader.h"

namespace vusk::test {

using RGBImage = _ImageData<PixelRGB<float>>;

inline std::shared_ptr<RGBImage> solidImage(int w, int h, PixelRGB<float> value) {
    return std::make_shared<RGBImage>(_Size<int>{w, h}, value, SRGB);
}

// The real photo at the given width, display-encoded floats as image input
// gives them; null when the test data is missing.
inline std::shared_ptr<RGBImage> tahoePhoto(int width) {
    const std::filesystem::path path = testDataFile("photos/oiio_tahoe-gps.jpg");
    if (path.empty()) return nullptr;
    ImageResult opened = ImageReader::instance().open(path.string(), {width, -1}, NO_OPEN_FLAGS, nullptr);
    if (opened.errorCode != OK) return nullptr;
    return opened.image->imageData({0, 0}, {0, 0, 0, 0}, true)->copy({0, 0, 0, 0});
}

inline std::shared_ptr<RGBImage> linearised(const RGBImage& encoded) {
    auto out = encoded.copy({0, 0, 0, 0});
    for (unsigned long long i = 0; i < out->area(); ++i) {
        PixelRGB<float>& p = out->data()[i];
        for (float* c : {&p.r, &p.g, &p.b}) *c = std::pow(std::clamp(*c, 0.0f, 1.0f), 2.2f);
    }
    return out;
}

// Linear pixels times 2^stops, clipped and encoded for display.
inline std::shared_ptr<RGBImage> exposed(const RGBImage& linear, double stops) {
    auto out = linear.copy({0, 0, 0, 0});
    const float k = static_cast<float>(std::exp2(stops));
    for (unsigned long long i = 0; i < out->area(); ++i) {
        PixelRGB<float>& p = out->data()[i];
        for (float* c : {&p.r, &p.g, &p.b}) *c = std::pow(std::clamp(*c * k, 0.0f, 1.0f), 1.0f / 2.2f);
    }
    return out;
}

// The image moved by transform (its coordinates onto the new frame's),
// borders mirrored.
inline std::shared_ptr<RGBImage> warped(const RGBImage& image, const cv::Mat& transform) {
    const cv::Mat source = imageDataToMat(image.data(), image.width(), image.height());
    cv::Mat out;
    cv::warpPerspective(source, out, transform, source.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    auto result = std::make_shared<RGBImage>(image.size(), SRGB);
    matToImageData(out, result->data());
    return result;
}

// The EXIF exposure tags of one frame; a missing field writes no tag.
struct ExposureTags {
    std::optional<double> bias;
    std::optional<int> timeDenominator;  // exposure time 1/denominator s
    std::optional<double> fNumber;
    std::optional<int> iso;
};

inline Exiv2::ExifData exposureExif(const ExposureTags& tags) {
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "TestMaker";
    if (tags.bias)
        exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(static_cast<int>(std::lround(*tags.bias * 100)), 100);
    if (tags.timeDenominator) exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, *tags.timeDenominator);
    if (tags.fNumber)
        exif["Exif.Photo.FNumber"] = Exiv2::URational(static_cast<unsigned>(std::lround(*tags.fNumber * 10)), 10);
    if (tags.iso) exif["Exif.Photo.ISOSpeedRatings"] = static_cast<std::uint16_t>(*tags.iso);
    return exif;
}

inline std::shared_ptr<const ImageMetadata> exposureMetadata(const ExposureTags& tags) {
    return std::make_shared<ImageMetadata>(SarvikExifData{},
                                           std::make_shared<const Exiv2::ExifData>(exposureExif(tags)));
}

inline void writeExposureTags(const std::filesystem::path& path, const ExposureTags& tags) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    image->setExifData(exposureExif(tags));
    image->writeMetadata();
}

// Display-encoded floats as an 8-bit RGB JPEG.
inline void writeJpeg(const std::filesystem::path& path, const RGBImage& encoded, int quality = 95) {
    Bytes samples(static_cast<std::size_t>(encoded.area()) * 3);
    for (unsigned long long i = 0; i < encoded.area(); ++i) {
        const PixelRGB<float>& p = encoded.data()[i];
        const float c[3] = {p.r, p.g, p.b};
        for (int k = 0; k < 3; ++k)
            samples[i * 3 + k] = static_cast<unsigned char>(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f));
    }
    writeBytes(path, encodeJpeg(samples, encoded.width(), encoded.height(), 3, JCS_RGB, quality));
}

inline std::filesystem::path writeBracketFrame(const std::filesystem::path& path, const RGBImage& linear, double stops,
                                               const ExposureTags& tags) {
    writeJpeg(path, *exposed(linear, stops));
    writeExposureTags(path, tags);
    return path;
}

// A small generated bracket frame file: a smooth picture at 2^stops with the
// camera's compensation tag.
inline std::string writeSmallBracketFrame(const std::filesystem::path& path, double stops, int width = 96,
                                          int height = 64) {
    auto picture = std::make_shared<RGBImage>(_Size<int>{width, height}, SRGB);
    const Bytes samples = smoothPicture(width, height);
    for (int i = 0; i < width * height; ++i)
        picture->data()[i] = {samples[i * 3] / 255.0f, samples[i * 3 + 1] / 255.0f, samples[i * 3 + 2] / 255.0f};
    writeBracketFrame(path, *linearised(*picture), stops, {stops, 250, 8.0, 100});
    return path.string();
}

// A frame of metadata read from a written file (or none) and the given pixels.
inline HDRFrame frameOf(std::shared_ptr<RGBImage> image, std::shared_ptr<const ImageMetadata> metadata = nullptr) {
    HDRFrame f;
    f.path = "frame";
    f.image = std::move(image);
    f.metadata = std::move(metadata);
    return f;
}

}  // namespace vusk::test
