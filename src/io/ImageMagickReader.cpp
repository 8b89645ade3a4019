#include "io/ImageMagickReader.h"

#include <Magick++.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <mutex>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exif.hpp>
#pragma GCC diagnostic pop

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "core/FileUtils.h"
#include "core/Guard.h"
#include "core/Image.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/ExifReader.h"
#include "io/ImageMagickStart.h"
#include "io/ImageReaderTypes.h"
#include "io/ImageSource.h"
#include "io/SupportedFormats.h"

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
        LogConsoleLine(LogMessageType::Warning, std::string("execiption") + e.what() + " " + params->path);
        return {};
    }
}

bool requireImage(const std::shared_ptr<const ImageDataRGBf>& image) {
    if (image) return true;
    VUSK_GUARD("Image is NULL!");
    return false;
}

// The EXIF orientation code, 1 (upright) when the data has none.
long exifOrientation(const ImageMetadata& metadata) {
    if (!metadata.exif || metadata.exif->empty()) return 1;
    const auto it = metadata.exif->findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == metadata.exif->end() || it->count() == 0) return 1;
    return it->toLong(0);
}

// Turns the stored image upright for its EXIF orientation code.
void applyOrientation(Magick::Image& image, long orientation) {
    switch (orientation) {
    case 2: image.flip(); image.rotate(180); break;
    case 3: image.rotate(180); break;
    case 4: image.flip(); break;
    case 5: image.flip(); image.rotate(90); break;
    case 6: image.rotate(90); break;
    case 7: image.flip(); image.rotate(270); break;
    case 8: image.rotate(270); break;
    default: break;
    }
}

// A file stored with one channel; the pixels' content does not count, so a
// colour photo of grey things is still colour-managed.
bool isGreyImage(const Magick::Image& image) {
    const Magick::ColorspaceType space = image.colorSpace();
    return space == Magick::GRAYColorspace || space == MagickCore::LinearGRAYColorspace;
}

bool isRgbImage(const Magick::Image& image) {
    const Magick::ColorspaceType space = image.colorSpace();
    return space == Magick::sRGBColorspace || space == Magick::RGBColorspace;
}

// Grey samples into all three channels, without colour management.
void copyGreySamples(Magick::Image& image, ImageDataRGBf& out) {
    const std::size_t n = static_cast<std::size_t>(out.width()) * static_cast<std::size_t>(out.height());
    std::vector<std::uint16_t> grey(n);
    image.write(0, 0, image.columns(), image.rows(), "R", Magick::ShortPixel, grey.data());
    PixelRGB<float>* px = out.data();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) {
            const float v = static_cast<float>(grey[i]) * 1.5259022e-5f;
            px[i] = {v, v, v};
        }
    });
}

// RGB samples from the file's own profile (or the assumed one of its type)
// into TolvaRGB. False when no conversion succeeded.
bool convertColourSamples(Magick::Image& image, const std::string& path, ImageDataRGBf& out) {
    const std::size_t n = static_cast<std::size_t>(out.width()) * static_cast<std::size_t>(out.height());
    std::vector<std::uint16_t> samples(n * 3);
    image.write(0, 0, image.columns(), image.rows(), "RGB", Magick::ShortPixel, samples.data());

    const void* outProfile = nullptr;
    const std::size_t outSize = getEmbeddedColorProfile(outProfile, TOLVA_RGB);
    const void* srgb = nullptr;
    const std::size_t srgbSize = getEmbeddedColorProfile(srgb, SRGB);

    const Magick::Blob own = image.profile("ICC");
    const bool hasOwn = own.data() && own.length() > 0;
    const void* inProfile = srgb;
    std::size_t inSize = srgbSize;
    if (hasOwn) {
        inProfile = own.data();
        inSize = own.length();
    } else {
        const std::string ext = getFileExtension(path);
        // Radiance and OpenEXR files hold linear light.
        if (ext == "exr" || ext == "hdr") inSize = getEmbeddedColorProfile(inProfile, LINEAR_SRGB);
    }
    if (colorTransformImageMagickToVusk(samples.data(), out.data(), inProfile, inSize, outProfile, outSize,
                                        IMAGE_DATA_TYPE_RGB, out.size()))
        return true;
    // A profile that does not fit the pixels (grey, CMYK, damaged) is
    // dropped for the usual assumption of sRGB.
    return hasOwn && colorTransformImageMagickToVusk(samples.data(), out.data(), srgb, srgbSize, outProfile, outSize,
                                                     IMAGE_DATA_TYPE_RGB, out.size());
}

}  // namespace

ImageReaderErrorCode ImageMagickReader::openImage(const std::string& path, _Size<int> size) {
    initImageMagick();
    Magick::Image image;
    try {
        image.read(path);
    } catch (const Magick::Warning& w) {
        LogConsoleLine(LogMessageType::Warning, w.what());
    } catch (const Magick::Error& e) {
        LogConsoleLine(LogMessageType::Error, e.what());
        // Broken maker notes are common and do not touch the pixels.
        if (std::string(e.what()).find("MakerNote") == std::string::npos) return READ_FAILED;
    } catch (const std::exception& e) {
        LogConsoleLine(LogMessageType::Error, e.what());
        return READ_FAILED;
    }

    try {
        const auto w0 = static_cast<std::int32_t>(image.columns());
        const auto h0 = static_cast<std::int32_t>(image.rows());
        // An image without pixels cannot be scaled or converted either.
        if (w0 <= 0 || h0 <= 0) return INVALID_SIZE;
        if (!(size.width == 0 && size.height == 0)) {
            const _Size<int> target = requestedImageSize(size, w0, h0);
            if (target.width <= 0 || target.height <= 0) return INVALID_SIZE;
            if (target.width != w0 || target.height != h0) {
                Magick::Geometry geometry(static_cast<std::size_t>(target.width),
                                          static_cast<std::size_t>(target.height));
                geometry.aspect(true);
                image.scale(geometry);
            }
        }

        std::shared_ptr<ImageMetadata> metadata = getMetadata(path);
        if (!metadata) metadata = std::make_shared<ImageMetadata>();
        // The HEIF decoder already applies the container's rotation and
        // mirroring, which the EXIF orientation only repeats.
        if (!isHEIC(path) && getFileExtension(path) != "heif") applyOrientation(image, exifOrientation(*metadata));

        image.alphaChannel(Magick::RemoveAlphaChannel);
        const bool grey = isGreyImage(image);
        // CMYK and other layouts become RGB before the samples are taken; RGB
        // itself is left alone, so linear samples are not re-encoded.
        if (!grey && !isRgbImage(image)) image.type(Magick::TrueColorType);

        const _Size<int> outSize{static_cast<int>(image.columns()), static_cast<int>(image.rows())};
        auto data = std::make_shared<ImageDataRGBf>(outSize, TOLVA_RGB);
        if (grey) copyGreySamples(image, *data);
        else if (!convertColourSamples(image, path, *data)) {
            // The buffer holds no pixels worth handing out.
            VUSK_GUARD("Can't convert the image into the working profile");
            return UNKNOWN_ERROR;
        }

        if (settings().get<bool>("calculate_file_hash", false)) metadata->properties.put("file_hash", fileHash(path));
        metadata->properties.put("file_id", fileIdentifier(path));

        auto source = std::make_shared<const ImageSource>(data, metadata);
        openedImage_ = std::make_shared<Image>(source);
        return OK;
    } catch (const std::exception& e) {
        LogConsoleLine(LogMessageType::Error, e.what());
        return UNKNOWN_ERROR;
    }
}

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
        LogConsoleLine(LogMessageType::Warning, "execiption" "no built-in profile for the colour profile type " + params->path);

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

void copyMagickSamples(Magick::Image& image, ImageDataRGBf& out) {
    const int width = out.width(), height = out.height();
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    image.write(0, 0, static_cast<std::size_t>(width), static_cast<std::size_t>(height), "RGB", Magick::ShortPixel,
                samples.data());
    tbb::parallel_for(0, height, [&](int y) {
        PixelRGB<float>* px = out.row(y);
        const std::uint16_t* in = samples.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, in += 3)
            px[x] = {in[0] * 1.5259022e-5f, in[1] * 1.5259022e-5f, in[2] * 1.5259022e-5f};
    });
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
