#include "io/ImageMagickReader.h"

#include <lcms2.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "color/DecodedSampleTransform.h"
#include "core/FileUtils.h"
#include "core/Guard.h"
#include "core/ImageProcessingStatus.h"
#include "core/PageRelease.h"
#include "core/ThreadBudget.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/CodecBands.h"
#include "io/CodecLibrary.h"
#include "io/ExifLibrary.h"
#include "io/ExifReader.h"
#include "io/Image.h"
#include "io/ImageMagickStart.h"
#include "io/ImageReaderTypes.h"
#include "io/ImageSource.h"
#include "io/JpegStream.h"
#include "io/SafeOutput.h"
#include "io/SupportedFormats.h"
#include "io/WorkingJpegSamples.h"

namespace vusk {

namespace codecbands {

// libjpeg's largest picture side and JFIF density.
constexpr int kMaxJpegSide = 65500;
constexpr int kMaxJpegDensity = 65535;

// Whether the picture may be written while it is converted: a JPEG file
// that is written upright. The JPEG encoder of the built-in sRGB output,
// told it is true colour, reads each pixel row once, in order, after its
// progress report of the row before and never before its first row.
bool writesWhileConverting(const ExportParameters& params) {
    std::string ext = params.path.substr(
        params.path.find_last_of('.') == std::string::npos ? params.path.size() : params.path.find_last_of('.'));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (ext == ".jpg" || ext == ".jpeg") && params.rotation == 0.0f && !params.flipHorizontal &&
           !params.flipVertical;
}

// Whether the codec library's JPEG coder optimises the Huffman tables of a
// true-colour picture of this size that it writes from a fresh pixel cache:
// it does when its memory account has room for a copy of the samples beside
// the cache, which is itself in that account when it fits. The same question
// asked the same way gets the coder's answer, so the files stay the same.
// What the codec library's JPEG coder tells libjpeg for a true-colour 8-bit
// export with these parameters and this profile, when libjpeg called
// directly can be told exactly the same; none otherwise: a quality left to
// the coder's default (unset, 0, or not taken by the format code) or above
// 100 (its lossless request), a density or side beyond libjpeg's fields, or
// a '%' in the name, which the library reads as a pattern of scene numbers.
std::optional<JpegEncoding> coderJpegEncoding(const ExportParameters& p, int width, int height, const void* profile,
                                              std::size_t profileSize) {
    const bool takesQuality = p.format == 1 || p.format == 2 || p.format == 3;
    if (!takesQuality || !(p.quality >= 1.0 && p.quality < 101.0) || p.resolution > kMaxJpegDensity ||
        width > kMaxJpegSide || height > kMaxJpegSide || p.path.find('%') != std::string::npos)
        return std::nullopt;
    JpegEncoding e;
    e.quality = static_cast<int>(p.quality);  // truncated, as the library takes it
    // The coder keeps full chroma from quality 90 up and takes the fast DCT up to 90.
    e.fullChroma = e.quality >= 90;
    e.fastDct = e.quality <= 90;
    e.optimizeCoding = codecOptimisesJpegCoding(width, height);
    if (p.resolution > 0) {
        e.writeDensity = true;
        e.xDensity = e.yDensity = static_cast<std::uint16_t>(p.resolution);
        e.densityUnit = p.resolutionUnits != 0 ? 2 : 1;
    }
    e.iccProfile = profile;
    e.iccSize = profileSize;
    return e;
}

// The EXIF orientation code, 1 (upright) when the data has none.
long exifOrientation(const ImageMetadata& metadata) {
    if (!metadata.exif || metadata.exif->empty()) return 1;
    const std::optional<ExifEntryValue> entry = exifEntry(*metadata.exif, "Exif.Image.Orientation");
    if (!entry || entry->count == 0) return 1;
    return entry->integer;
}

// The conversion from the file's own profile (own, ownSize; none when
// ownSize is 0), or the assumed one of its type, into TolvaRGB; null when
// none can be made.
std::unique_ptr<DecodedSampleTransform> decodedToWorkingTransform(const void* own, std::size_t ownSize,
                                                                  const std::string& path) {
    const void* outProfile = nullptr;
    const std::size_t outSize = getEmbeddedColorProfile(outProfile, TOLVA_RGB);
    const void* srgb = nullptr;
    const std::size_t srgbSize = getEmbeddedColorProfile(srgb, SRGB);

    const bool hasOwn = own && ownSize > 0;
    const void* inProfile = srgb;
    std::size_t inSize = srgbSize;
    if (hasOwn) {
        inProfile = own;
        inSize = ownSize;
    } else {
        const std::string ext = getFileExtension(path);
        // Radiance and OpenEXR files hold linear light.
        if (ext == "exr" || ext == "hdr") inSize = getEmbeddedColorProfile(inProfile, LINEAR_SRGB);
    }
    auto make = [&](const void* in, std::size_t size) {
        auto transform = std::make_unique<DecodedSampleTransform>(in, size, outProfile, outSize, IMAGE_DATA_TYPE_RGB);
        return transform->valid() ? std::move(transform) : nullptr;
    };
    std::unique_ptr<DecodedSampleTransform> transform = make(inProfile, inSize);
    // A profile that does not fit the pixels (grey, CMYK, damaged) is
    // dropped for the usual assumption of sRGB.
    if (!transform && hasOwn) transform = make(srgb, srgbSize);
    return transform;
}

bool requireImage(const std::shared_ptr<const ImageDataRGBf>& image) {
    if (image) return true;
    VUSK_GUARD("Image is NULL!");
    return false;
}

}  // namespace codecbands

namespace {

using namespace codecbands;

// The decoding thread and three converting its bands (into fresh pages of
// the float image): three keep pace with libjpeg, more would only wait.
constexpr int kStreamThreads = 4;

// An export through a SafeOutput of path; a write that does not read back
// says why in the log file, since the writers answer only true or false.
template <typename Write>
bool writeSafely(const std::string& path, Write&& write) {
    SafeOutput out(path);
    if (write(out)) return true;
    LogFileNote(LogMessageType::Error, "cannot write " + path + ": " + out.failureReason());
    return false;
}

// A JPEG decoded by libjpeg band by band, without any full-size copy of its
// samples: each band of rows is converted into the float image on the other
// cores while the decoder goes on with the next. libjpeg decodes exactly as
// the codec library's own reader has it decode, so the pixels are those of
// the full read. Only a clean decode of an RGB or grey picture within the
// pixel limits is taken; anything else (a warning, an error, CMYK, an odd
// Adobe transform) leaves the file to the full read, which reports it as it
// always has.
class StreamedJpeg {
public:
    StreamedJpeg(const std::string& path, const ImageProcessingStatus* stop) : path_(path), stop_(stop) {}
    StreamedJpeg(const StreamedJpeg&) = delete;
    StreamedJpeg& operator=(const StreamedJpeg&) = delete;

    // The TolvaRGB image of the file; null when the full read must run.
    std::shared_ptr<ImageDataRGBf> decode() {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(path_, error);
        if (error || bytes < kSmallestJpegFile) return nullptr;
        const bool clean = readJpegBands(
            path_, kBandRows, kStreamThreads, [this](const JpegPicture& picture) { return start(picture); },
            [this](int y0, int y1, const std::uint8_t* samples) {
                // Leaves the decode, which then gives nothing.
                throwIfCanceled(stop_);
                samples_.convert(samples, out_->row(y0), bandPixels(*out_, y0, y1));
            });
        return clean ? out_ : nullptr;
    }

private:
    bool start(const JpegPicture& picture) {
        if (!samples_.start(picture, path_)) return false;
        out_ = std::make_shared<ImageDataRGBf>(_Size<int>{picture.width, picture.height}, TOLVA_RGB);
        return true;
    }

    const std::string& path_;
    const ImageProcessingStatus* stop_;
    std::shared_ptr<ImageDataRGBf> out_;
    WorkingJpegSamples samples_;
};

}  // namespace

ImageReaderErrorCode ImageMagickReader::openImage(const std::string& path, _Size<int> size,
                                                  const ImageProcessingStatus* stop) {
    // Read by what the file is, not by its name: a drawing named ".jpg" could
    // otherwise pull other files of the machine into the picture.
    failureReason_.clear();
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == 0 && !ec) {
        failureReason_ = "the file is empty";
        return READ_FAILED;
    }
    // The codec library names every file that starts as a JPEG one; such a
    // file, read by libjpeg below, then needs no codec library at all.
    const std::string coder = startsAsJpeg(path) ? std::string("JPEG") : magickCoderOf(path);
    if (!isSupportedCoder(coder)) {
        LogFileNote(LogMessageType::Error,
                    "unsupported image format " + (coder.empty() ? std::string("(unknown)") : coder) + ": " + path);
        failureReason_ = coder.empty() ? "unsupported file format" : "unsupported file format (" + coder + ")";
        return UNSUPPORTED_FORMAT;
    }
    std::shared_ptr<ImageMetadata> metadata;
    try {
        // A JPEG taken as stored, upright, skips the codec's pixel cache.
        if (coder == "JPEG" && size.width == 0 && size.height == 0) {
            metadata = getMetadata(path);
            if (!metadata) metadata = std::make_shared<ImageMetadata>();
            if (exifOrientation(*metadata) == 1)
                if (auto data = StreamedJpeg(path, stop).decode())
                    return publish(path, std::move(data), std::move(metadata), {});
        }
    } catch (const std::exception&) {
        // Whatever failed here, the full read below meets and reports it.
    }
    if (stop && stop->isCanceled()) return CANCELLED;
    const CodecLibrary* library = codecLibrary();
    if (!library) {
        failureReason_ = kNoCodecLibrary;
        return READ_FAILED;
    }
    CodecDecoded decoded = library->readFile(path, coder, size, std::move(metadata), stop);
    failureReason_ = std::move(decoded.failureReason);
    if (decoded.code != OK) return decoded.code;
    return publish(path, std::move(decoded.data), std::move(decoded.metadata), decoded.damage);
}

ImageReaderErrorCode ImageMagickReader::publish(const std::string& path, std::shared_ptr<ImageDataRGBf> data,
                                                std::shared_ptr<ImageMetadata> metadata, const std::string& damage) {
    try {
        if (settings().get<bool>("calculate_file_hash", false)) metadata->properties.put("file_hash", fileHash(path));
        metadata->properties.put("file_id", fileIdentifier(path));

        auto source = std::make_shared<const ImageSource>(std::move(data), std::move(metadata));
        openedImage_ = std::make_shared<Image>(source);
        decoderWarning_ = damage;
        return OK;
    } catch (const std::exception& e) {
        LogConsoleLine(LogMessageType::Error, e.what());
        return UNKNOWN_ERROR;
    }
}

bool ImageMagickReader::writeImageToFile(ImagePtr image, const std::string& path) {
    if (!requireImage(image)) return false;
    return loadedCodecLibrary().writeSamples(*image, path);
}

namespace {

// Rows of one band of the direct JPEG write: a whole number of conversion
// bands, few enough that the bands in flight stay a few megabytes.
constexpr int kJpegWriteBandRows = 4 * kBandRows;
// The threads converting the bands of a direct JPEG write: four keep well
// ahead of the one encoding them.
constexpr int kJpegWriteConverters = 4;

// An upright 8-bit JPEG of a TolvaRGB picture in the built-in sRGB output is
// written here, without the codec library: each band is converted into a
// buffer that libjpeg, on a thread of its own, takes next, told exactly what
// the codec library's coder would tell it. The answer is whether it was
// written; none when the codec library's road is to be taken (another
// format, profile or orientation, or a file that cannot be created, which
// that road meets too and reports in its own words).
std::optional<bool> writtenAsDirectJpeg(const ImageDataRGBf& image, const ExportParameters& params) {
    if (params.bitDepth == 16 || params.useColorProfileFile || params.colorProfile != SRGB ||
        image.colorProfileType() != TOLVA_RGB || !writesWhileConverting(params))
        return std::nullopt;
    const void* profile = nullptr;
    const std::size_t profileSize = getEmbeddedColorProfile(profile, SRGB);
    const auto encoding = coderJpegEncoding(params, image.width(), image.height(), profile, profileSize);
    if (!encoding) return std::nullopt;
    tbb::task_arena converters(arenaThreads(kJpegWriteConverters));
    bool givenBack = false;
    const JpegWriteOutcome outcome = converters.execute([&] {
        return writeJpegRgb(params.path, image.width(), image.height(), kJpegWriteBandRows, *encoding,
                            [&](int y0, int y1, std::uint8_t* rows) {
                                const bool converted = colorTransformIpp(
                                    image.row(y0), reinterpret_cast<PixelRGB<std::uint8_t>*>(rows), TOLVA_RGB, SRGB,
                                    IMAGE_DATA_TYPE_RGB, _Size<int>{image.width(), y1 - y0});
                                if (converted && params.imageConsumed) {
                                    // The encoder's coefficients grow as the picture's pages go.
                                    const std::uint64_t rowBytes =
                                        sizeof(PixelRGB<float>) * std::uint64_t(image.width());
                                    releasePages(const_cast<PixelRGB<float>*>(image.row(y0)), 0, rowBytes * (y1 - y0));
                                    givenBack = true;
                                }
                                return converted;
                            });
    });
    if (outcome == JpegWriteOutcome::Written) return true;
    if (outcome == JpegWriteOutcome::Stopped) {
        VUSK_GUARD("Can't convert the image into the output profile");
        return false;
    }
    // The picture's pages are gone: the codec library's road has nothing to
    // write, and the failure is said in its words.
    if (givenBack) throw std::runtime_error("unable to write file `" + params.path + "'");
    return std::nullopt;
}

}  // namespace

bool ImageMagickReader::writeImageToFile(ImagePtr image, std::shared_ptr<ExportParameters> params) {
    if (!requireImage(image) || !params) return false;
    if (params->safeWrite) return writeSafely(params->path, [&](SafeOutput& out) { return out.write(image, *params); });
    if (const std::optional<bool> written = writtenAsDirectJpeg(*image, *params)) return *written;
    return loadedCodecLibrary().writeExport(image, params);
}

bool ImageMagickReader::writeImageToFile(std::shared_ptr<std::list<ImagePtr>> images,
                                         std::shared_ptr<ExportParameters> params) {
    if (!images || !params) return false;
    if (params->safeWrite)
        return writeSafely(params->path, [&](SafeOutput& out) { return out.write(images, *params); });
    return loadedCodecLibrary().writeFrames(*images, params);
}

bool ImageMagickReader::writeHDRImageToFile(ImagePtr image, const std::string& path) {
    if (!requireImage(image)) return false;
    return loadedCodecLibrary().writeFloatSamples(*image, path);
}

std::string magickPath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.rfind("./", 0) == 0) return path;
    return "./" + path;
}

std::string magickCoderOf(const std::string& path) {
    const CodecLibrary* library = codecLibrary();
    return library ? library->coderOf(path) : std::string();
}

std::string magickCoderOf(const void* data, std::size_t length) {
    const CodecLibrary* library = codecLibrary();
    return library ? library->coderOf(data, length) : std::string();
}

std::string decoderMessage(const std::exception& e) {
    std::string text = e.what();
    // Only a started codec library raises messages of its own.
    const CodecLibrary* library = startedCodecLibrary();
    const std::string client = library ? library->clientName() : std::string();
    if (!client.empty() && text.rfind(client + ": ", 0) == 0) text.erase(0, client.size() + 2);
    const auto at = text.rfind(" @ ");
    if (at != std::string::npos) text.erase(at);
    return text;
}

void copyImageToRGB8(std::shared_ptr<const ImageDataRGBf> image, void* destination) {
    if (!image || !destination) {
        VUSK_GUARD("Input or Output data is NULL!");
        return;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    const int width = image->width();
    forEachBand(image->height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const PixelRGB<float>* px = image->row(y);
            std::uint8_t* row = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(clampUnit(px[x].r) * 255.0f);
                row[3 * x + 1] = static_cast<std::uint8_t>(clampUnit(px[x].g) * 255.0f);
                row[3 * x + 2] = static_cast<std::uint8_t>(clampUnit(px[x].b) * 255.0f);
            }
        }
    });
}

}  // namespace vusk
