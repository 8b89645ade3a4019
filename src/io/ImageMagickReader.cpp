#include "io/ImageMagickReader.h"

#include <Magick++.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <iostream>
#include <mutex>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "core/Guard.h"

namespace vusk {

namespace {

// Interleaved RGB samples of an image, each channel clamped to [0, 1] before
// scaling so that highlights above 1 saturate instead of wrapping to dark.
template <typename Sample>
std::vector<Sample> scaledSamples(const ImageDataRGBf& image, float scale) {
    const std::size_t n = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
    std::vector<Sample> out(n * 3);
    const PixelRGB<float>* px = image.data();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) {
            out[3 * i] = static_cast<Sample>(clampUnit(px[i].r) * scale);
            out[3 * i + 1] = static_cast<Sample>(clampUnit(px[i].g) * scale);
            out[3 * i + 2] = static_cast<Sample>(clampUnit(px[i].b) * scale);
        }
    });
    return out;
}

Magick::Image magickFromSamples(const ImageDataRGBf& image, bool sixteenBit) {
    const auto w = static_cast<std::size_t>(image.width()), h = static_cast<std::size_t>(image.height());
    if (sixteenBit) {
        const auto samples = scaledSamples<std::uint16_t>(image, 65535.0f);
        Magick::Image out(w, h, "RGB", Magick::ShortPixel, samples.data());
        out.depth(16);
        return out;
    }
    const auto samples = scaledSamples<std::uint8_t>(image, 255.0f);
    Magick::Image out(w, h, "RGB", Magick::CharPixel, samples.data());
    out.depth(8);
    return out;
}

Magick::Blob embeddedProfileBlob(ImageDataColorProfileType type) {
    const void* data = nullptr;
    const std::size_t size = getEmbeddedColorProfile(data, type);
    return data ? Magick::Blob(data, size) : Magick::Blob();
}

// The ICC profile of a file (a bare .icc file or an image carrying one);
// an empty blob when it cannot be read.
Magick::Blob profileFromFile(const std::shared_ptr<ExportParameters>& params) {
    try {
        Magick::Image source;
        source.read(params->colorProfilePath);
        return source.profile("ICC");
    } catch (const std::exception& e) {
        std::cout << "execiption" << e.what() << " " << params->path << std::endl;
        return {};
    }
}

bool requireImage(const std::shared_ptr<const ImageDataRGBf>& image) {
    if (image) return true;
    VUSK_GUARD("Image is NULL!");
    return false;
}

}  // namespace

void ImageMagickReader::SetAdditionalExportParams(Magick::Image& image,
                                                  const std::shared_ptr<ExportParameters>& params) {
    const auto& p = *params;
    if (p.format == 1 || p.format == 2 || p.format == 3) image.quality(static_cast<std::size_t>(p.quality));
    if (p.format == 7 || p.format == 8)
        image.compressType(p.compression == 1   ? Magick::RLECompression
                           : p.compression == 2 ? Magick::LZWCompression
                                                : Magick::NoCompression);
    const auto density = static_cast<std::size_t>(p.resolution > 0 ? p.resolution : 0);
    image.density(Magick::Geometry(density, density));
    image.resolutionUnits(p.resolutionUnits != 0 ? Magick::PixelsPerCentimeterResolution
                                                 : Magick::PixelsPerInchResolution);
}

void ImageMagickReader::flipRotateImage(Magick::Image& image, const std::shared_ptr<ExportParameters>& params) {
    if (params->rotation != 0.0f) image.rotate(params->rotation);
    if (params->flipHorizontal) image.flop();
    if (params->flipVertical) image.flip();
}

bool ImageMagickReader::writeImageToFile(ImagePtr image, const std::string& path) {
    if (!requireImage(image)) return false;
    initImageMagick();
    Magick::Image out = magickFromSamples(*image, true);
    out.write(path);
    return true;
}

bool ImageMagickReader::writeImageToFile(ImagePtr image, std::shared_ptr<ExportParameters> params) {
    if (!requireImage(image) || !params) return false;
    initImageMagick();
    const bool sixteenBit = params->bitDepth == 16;

    Magick::Blob outProfile;
    bool builtInOutput = !params->useColorProfileFile;
    ImageDataColorProfileType outType = params->colorProfile;
    if (params->useColorProfileFile) {
        outProfile = profileFromFile(params);
        if (outProfile.length() == 0) {
            // The fallback is a carried profile like any other: the samples
            // are converted into it below, so the tag matches the data.
            builtInOutput = true;
            outType = TOLVA_RGB;
        }
    }
    if (builtInOutput) outProfile = embeddedProfileBlob(outType);

    Magick::Image out;
    if (builtInOutput && image->colorProfileType() == TOLVA_RGB && outType == SRGB) {
        const std::size_t n = static_cast<std::size_t>(image->width()) * static_cast<std::size_t>(image->height());
        const auto w = static_cast<std::size_t>(image->width()), h = static_cast<std::size_t>(image->height());
        if (sixteenBit) {
            std::vector<PixelRGB<unsigned short>> samples(n);
            colorTransformIpp(image->data(), samples.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, image->size());
            out = Magick::Image(w, h, "RGB", Magick::ShortPixel, samples.data());
            out.depth(16);
        } else {
            std::vector<PixelRGB<unsigned char>> samples(n);
            colorTransformIpp(image->data(), samples.data(), TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB, image->size());
            out = Magick::Image(w, h, "RGB", Magick::CharPixel, samples.data());
            out.depth(8);
        }
    } else {
        const void* inData = nullptr;
        const std::size_t inSize = getEmbeddedColorProfile(inData, image->colorProfileType());
        ImageDataRGBf converted(image->size(), outType);
        // Writing the unconverted buffer would store undefined pixels.
        if (!colorTransformIpp(image->data(), converted.data(), inData, inSize, outProfile.data(),
                               outProfile.length(), IMAGE_DATA_TYPE_RGB, image->size())) {
            VUSK_GUARD("Can't convert the image into the output profile");
            return false;
        }
        converted.clamp();
        out = magickFromSamples(converted, sixteenBit);
    }

    SetAdditionalExportParams(out, params);
    out.type(Magick::TrueColorType);
    if (outProfile.length() > 0) out.profile("ICC", outProfile);
    flipRotateImage(out, params);
    out.write(params->path);
    return true;
}

bool ImageMagickReader::writeImageToFile(std::shared_ptr<std::list<ImagePtr>> images,
                                         std::shared_ptr<ExportParameters> params) {
    if (!images || !params) return false;
    initImageMagick();
    const Magick::Blob profile = embeddedProfileBlob(params->colorProfile);
    if (profile.length() == 0)
        std::cout << "execiption" << "no built-in profile for the colour profile type" << " " << params->path
                  << std::endl;

    std::list<Magick::Image> frames;
    for (const ImagePtr& image : *images) {
        if (!requireImage(image)) return false;
        const ImageDataRGBf* samples = image.get();
        std::shared_ptr<ImageDataRGBf> converted;
        if (profile.length() > 0 && image->colorProfileType() != params->colorProfile) {
            // The tag names the output space, so the samples must be in it.
            converted = std::make_shared<ImageDataRGBf>(image->size(), params->colorProfile);
            if (!colorTransformIpp(image->data(), converted->data(), image->colorProfileType(), params->colorProfile,
                                   IMAGE_DATA_TYPE_RGB, image->size())) {
                VUSK_GUARD("Can't convert the image into the output profile");
                return false;
            }
            samples = converted.get();
        }
        Magick::Image frame = magickFromSamples(*samples, params->bitDepth == 16);
        SetAdditionalExportParams(frame, params);
        if (profile.length() > 0) frame.profile("ICC", profile);
        flipRotateImage(frame, params);
        frames.push_back(frame);
    }
    Magick::writeImages(frames.begin(), frames.end(), params->path, true);
    return true;
}

bool ImageMagickReader::writeHDRImageToFile(ImagePtr image, const std::string& path) {
    if (!requireImage(image)) return false;
    initImageMagick();
    Magick::Image out(static_cast<std::size_t>(image->width()), static_cast<std::size_t>(image->height()), "RGB",
                      Magick::FloatPixel, image->data());
    out.compressType(Magick::NoCompression);
    out.write(path);
    return true;
}

void copyImageToRGB8(std::shared_ptr<const ImageDataRGBf> image, void* destination) {
    if (!image || !destination) {
        VUSK_GUARD("Input or Output data is NULL!");
        return;
    }
    const auto samples = scaledSamples<std::uint8_t>(*image, 255.0f);
    std::copy(samples.begin(), samples.end(), static_cast<std::uint8_t*>(destination));
}

}  // namespace vusk
