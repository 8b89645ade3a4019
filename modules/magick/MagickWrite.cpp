// The codec module's writing: exports with their colour profile, bit depth,
// options and orientation, frames, plain samples, and the packed JPEG.
#include <Magick++.h>
#include <lcms2.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "color/DecodedSampleTransform.h"
#include "core/FileUtils.h"
#include "core/Guard.h"
#include "core/MemoryManager.h"
#include "core/ThreadBudget.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/CodecBands.h"
#include "io/CodecLibrary.h"
#include "io/ExifReader.h"
#include "io/ImageMagickReader.h"
#include "io/ImageMagickStart.h"
#include "io/ImageMetadata.h"
#include "io/JpegStream.h"
#include "io/PngChunks.h"
#include "io/SupportedFormats.h"
#include "MagickParts.h"

namespace vusk::magick {

using namespace codecbands;
using Magick::PixelPacket;

namespace {

struct TransformDeleter {
    void operator()(void* t) const {
        if (t) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t));
    }
};
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// A new image of width x height whose pixel cache is written in place, band
// by band on all cores: fill(y0, y1, rows) sets red, green and blue of rows
// [y0, y1), which start at rows. No copy of the samples is made on the way.
template <typename Fill>
Magick::Image magickImageFilledBy(int width, int height, const Fill& fill) {
    Magick::Image out;
    out.size(Magick::Geometry(static_cast<std::size_t>(width), static_cast<std::size_t>(height)));
    PixelPacket* pixels = out.getPixels(0, 0, static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    if (!pixels) throw std::runtime_error("No pixel cache for the image to write");
    forEachBand(height, [&](int y0, int y1) {
        PixelPacket* rows = pixels + static_cast<std::size_t>(y0) * static_cast<std::size_t>(width);
        fill(y0, y1, rows);
        const std::size_t n = static_cast<std::size_t>(y1 - y0) * static_cast<std::size_t>(width);
        for (std::size_t i = 0; i < n; ++i) rows[i].opacity = 0;  // opaque
    });
    out.syncPixels();
    return out;
}

// Integer samples as the cache holds them: 8-bit ones spread over the 16-bit
// range exactly as ImageMagick imports them, so the encoder gets them back.
inline Magick::Quantum toQuantum(std::uint8_t v) { return static_cast<Magick::Quantum>(v * 257u); }
inline Magick::Quantum toQuantum(std::uint16_t v) { return v; }

template <typename Sample>
void putSamples(const PixelRGB<Sample>* in, PixelPacket* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i].red = toQuantum(in[i].r);
        out[i].green = toQuantum(in[i].g);
        out[i].blue = toQuantum(in[i].b);
    }
}

// Float samples, each channel clamped to [0, 1] before scaling so that
// highlights above 1 saturate instead of wrapping to dark, truncated.
template <typename Sample>
void putScaledSamples(const PixelRGB<float>* in, PixelPacket* out, std::size_t n) {
    constexpr float scale = sizeof(Sample) == 1 ? 255.0f : 65535.0f;
    for (std::size_t i = 0; i < n; ++i) {
        out[i].red = toQuantum(static_cast<Sample>(clampUnit(in[i].r) * scale));
        out[i].green = toQuantum(static_cast<Sample>(clampUnit(in[i].g) * scale));
        out[i].blue = toQuantum(static_cast<Sample>(clampUnit(in[i].b) * scale));
    }
}

Magick::Image magickFromSamples(const ImageDataRGBf& image, bool sixteenBit) {
    Magick::Image out = magickImageFilledBy(image.width(), image.height(), [&](int y0, int y1, PixelPacket* rows) {
        if (sixteenBit)
            putScaledSamples<std::uint16_t>(image.row(y0), rows, bandPixels(image, y0, y1));
        else
            putScaledSamples<std::uint8_t>(image.row(y0), rows, bandPixels(image, y0, y1));
    });
    out.depth(sixteenBit ? 16 : 8);
    return out;
}

// Writes the image; an encoder's warning (a profile it finds odd, a field it
// does not know) goes to the log file and the written file is kept.
void writeMagickImage(Magick::Image& image, const std::string& path) {
    // The writer reads "%d" in a name as the frame number; "%%" is its literal '%'.
    std::string literal;
    for (const char c : magickPath(path)) literal += c == '%' ? std::string("%%") : std::string(1, c);
    try {
        image.write(literal);
    } catch (const Magick::Warning& w) {
        LogFileNote(LogMessageType::Warning, w.what());
    }
}

// Rows [y0, y1) of the image through the direct TolvaRGB -> sRGB conversion
// into integer samples of the cache at rows, made opaque; false when the
// conversion refused them.
template <typename Sample>
bool putDirectSrgbBand(const ImageDataRGBf& image, int y0, int y1, PixelPacket* rows,
                       BandScratch<PixelRGB<Sample>>& scratch) {
    const std::size_t n = bandPixels(image, y0, y1);
    PixelRGB<Sample>* band = scratch.get(n);
    // The conversion runs its own parallel loop; isolated, this thread
    // cannot take up another band (and its scratch) while it waits.
    const bool ok = tbb::this_task_arena::isolate([&] {
        return colorTransformIpp(image.row(y0), band, TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB,
                                 _Size<int>{image.width(), y1 - y0});
    });
    if (!ok) return false;
    putSamples(band, rows, n);
    return true;
}

// The direct TolvaRGB -> sRGB conversion into integer samples, band by band
// into the cache; false when it refused the buffer.
template <typename Sample>
bool magickFromDirectSrgb(const ImageDataRGBf& image, Magick::Image& out) {
    std::atomic<bool> converted{true};
    BandScratch<PixelRGB<Sample>> scratch;
    out = magickImageFilledBy(image.width(), image.height(), [&](int y0, int y1, PixelPacket* rows) {
        if (!putDirectSrgbBand(image, y0, y1, rows, scratch)) converted = false;
    });
    out.depth(sizeof(Sample) == 1 ? 8 : 16);
    return converted;
}

// The bands of a picture the encoder reads while they are converted: the
// converting side marks each band done (or failed), and the encoder, through
// its progress monitor, waits for the band of the row it reads next.
class ConvertedBands {
public:
    explicit ConvertedBands(int height)
        : height_(height), done_(static_cast<std::size_t>((height + kBandRows - 1) / kBandRows)) {}

    void finish(int y0, bool ok) {
        {
            std::lock_guard lock(mutex_);
            done_[static_cast<std::size_t>(y0 / kBandRows)] = true;
            if (!ok) failed_ = true;
        }
        changed_.notify_all();
    }

    // False when a band failed: the encoder must stop.
    bool waitForRow(int y) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || done_[static_cast<std::size_t>(y / kBandRows)]; });
        return !failed_;
    }

    // The encoder reports each row it has written as "Save/Image/<file>" with
    // the row as offset; it reads the next row once this returns.
    static MagickCore::MagickBooleanType monitor(const char* tag, const MagickCore::MagickOffsetType offset,
                                                 const MagickCore::MagickSizeType, void* self) {
        constexpr char kSaveTag[] = "Save/Image/";
        if (std::strncmp(tag, kSaveTag, sizeof kSaveTag - 1) != 0) return MagickCore::MagickTrue;
        auto* bands = static_cast<ConvertedBands*>(self);
        const MagickCore::MagickOffsetType next = offset + 1;
        if (next < 0 || next >= bands->height_) return MagickCore::MagickTrue;
        return bands->waitForRow(static_cast<int>(next)) ? MagickCore::MagickTrue : MagickCore::MagickFalse;
    }

private:
    const int height_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> done_;
    bool failed_ = false;
};

// The direct TolvaRGB -> sRGB conversion written to path while it runs
// (writesWhileConverting): the encoder runs on a thread of its own and reads
// each band as soon as it is converted, so the conversion on the other cores
// costs the write no time. prepare sets the picture's options and profile
// before its cache is taken. False when the conversion refused a band.
template <typename Sample, typename Prepare>
bool writeDirectSrgbWhileConverting(const ImageDataRGBf& image, const std::string& path, const Prepare& prepare) {
    const int width = image.width(), height = image.height();
    Magick::Image out;
    out.size(Magick::Geometry(static_cast<std::size_t>(width), static_cast<std::size_t>(height)));
    out.depth(sizeof(Sample) == 1 ? 8 : 16);
    prepare(out);
    PixelPacket* pixels = out.getPixels(0, 0, static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    if (!pixels) throw std::runtime_error("No pixel cache for the image to write");
    // A cache in memory or mapped is the pixels themselves: the encoder
    // reads what the bands wrote there, with nothing to copy back.
    const MagickCore::CacheType cache = MagickCore::GetImagePixelCacheType(out.image());
    const bool direct = cache == MagickCore::MemoryCache || cache == MagickCore::MapCache;
    BandScratch<PixelRGB<Sample>> scratch;
    if (!direct) {
        std::atomic<bool> converted{true};
        forEachBand(height, [&](int y0, int y1) {
            if (!putDirectSrgbBand(image, y0, y1, pixels + static_cast<std::size_t>(y0) * width, scratch))
                converted = false;
        });
        out.syncPixels();
        if (!converted) return false;
        writeMagickImage(out, path);
        return true;
    }
    out.syncPixels();

    ConvertedBands bands(height);
    MagickCore::SetImageProgressMonitor(out.image(), &ConvertedBands::monitor, &bands);
    std::exception_ptr writeFailure;
    bool encoded = false;
    std::thread encoder([&] {
        try {
            // Its first row is read before any report.
            if (!bands.waitForRow(0)) return;
            writeMagickImage(out, path);
            encoded = true;
        } catch (...) {
            writeFailure = std::current_exception();
        }
    });
    std::atomic<bool> converted{true};
    try {
        // This thread takes part in the loop, so the bands are converted
        // however few workers there are.
        forEachBand(height, [&](int y0, int y1) {
            const bool ok = putDirectSrgbBand(image, y0, y1, pixels + static_cast<std::size_t>(y0) * width, scratch);
            if (!ok) converted = false;
            bands.finish(y0, ok);
        });
    } catch (...) {
        // The encoder stops at its next row instead of waiting for ever.
        bands.finish(0, false);
        encoder.join();
        throw;
    }
    encoder.join();
    MagickCore::SetImageProgressMonitor(out.image(), nullptr, nullptr);
    if (writeFailure) std::rethrow_exception(writeFailure);
    return converted && encoded;
}

// The float samples through a float Little CMS transform, clamped and scaled
// to integer samples, band by band into the cache.
Magick::Image magickFromTransformed(const ImageDataRGBf& image, void* transform, bool sixteenBit) {
    BandScratch<PixelRGB<float>> scratch;
    Magick::Image out = magickImageFilledBy(image.width(), image.height(), [&](int y0, int y1, PixelPacket* rows) {
        const std::size_t n = bandPixels(image, y0, y1);
        PixelRGB<float>* band = scratch.get(n);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), image.row(y0), band, static_cast<cmsUInt32Number>(n));
        if (sixteenBit)
            putScaledSamples<std::uint16_t>(band, rows, n);
        else
            putScaledSamples<std::uint8_t>(band, rows, n);
    });
    out.depth(sixteenBit ? 16 : 8);
    return out;
}

// Whether an ICC profile describes RGB data (its colour space field).
bool isRgbProfile(const Magick::Blob& profile) {
    return profile.length() >= 20 && std::memcmp(static_cast<const char*>(profile.data()) + 16, "RGB ", 4) == 0;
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
        // A bare profile, or an image that carries one; never a drawing
        // that could pull in other files.
        const std::string coder = magickCoderOf(params->colorProfilePath);
        if (coder != "ICC" && coder != "ICM" && !isSupportedCoder(coder))
            throw std::runtime_error("unsupported profile file format " + coder);
        if (coder == "PNG" && pngChunkRunsPastTheEnd(params->colorProfilePath))
            throw std::runtime_error(kPngChunkPastTheEnd);
        Magick::Image source;
        source.read(coder + ":" + magickPath(params->colorProfilePath));
        return source.profile("ICC");
    } catch (const std::exception& e) {
        LogConsoleLine(LogMessageType::Warning, std::string("execiption") + e.what() + " " + params->path);
        return {};
    }
}

// The export options of params: quality, compression, density.
void setExportOptions(Magick::Image& image, const std::shared_ptr<ExportParameters>& params) {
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

void flipRotateImage(Magick::Image& image, const std::shared_ptr<ExportParameters>& params) {
    if (params->rotation != 0.0f) image.rotate(params->rotation);
    if (params->flipHorizontal) image.flop();
    if (params->flipVertical) image.flip();
}

}  // namespace

bool writeSamples(const ImageDataRGBf& image, const std::string& path) {
    Magick::Image out = magickFromSamples(image, true);
    writeMagickImage(out, path);
    return true;
}

bool writeExport(const std::shared_ptr<const ImageDataRGBf>& image, const std::shared_ptr<ExportParameters>& params) {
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

    // Writing unconverted samples would store whatever the cache held.
    Magick::Image out;
    if (builtInOutput && image->colorProfileType() == TOLVA_RGB && outType == SRGB && writesWhileConverting(*params)) {
        // An 8-bit file is written by the library itself, before it comes
        // here; what reaches this road is 16-bit, or a file the library's
        // own write could not create.
        const auto prepare = [&](Magick::Image& picture) {
            setExportOptions(picture, params);
            picture.type(Magick::TrueColorType);
            if (outProfile.length() > 0) picture.profile("ICC", outProfile);
        };
        const bool written = sixteenBit ? writeDirectSrgbWhileConverting<std::uint16_t>(*image, params->path, prepare)
                                        : writeDirectSrgbWhileConverting<std::uint8_t>(*image, params->path, prepare);
        if (!written) VUSK_GUARD("Can't convert the image into the output profile");
        return written;
    }
    if (builtInOutput && image->colorProfileType() == TOLVA_RGB && outType == SRGB) {
        const bool converted = sixteenBit ? magickFromDirectSrgb<std::uint16_t>(*image, out)
                                          : magickFromDirectSrgb<std::uint8_t>(*image, out);
        if (!converted) {
            VUSK_GUARD("Can't convert the image into the output profile");
            return false;
        }
    } else {
        const void* inData = nullptr;
        const std::size_t inSize = getEmbeddedColorProfile(inData, image->colorProfileType());
        const TransformPtr transform(createCmsTransform(inData, inSize, CMS_TRANSFORM_32F, outProfile.data(),
                                                        outProfile.length(), CMS_TRANSFORM_32F, IMAGE_DATA_TYPE_RGB));
        if (!transform) {
            VUSK_GUARD("Can't convert the image into the output profile");
            return false;
        }
        out = magickFromTransformed(*image, transform.get(), sixteenBit);
    }

    setExportOptions(out, params);
    out.type(Magick::TrueColorType);
    if (outProfile.length() > 0) {
        out.profile("ICC", outProfile);
        // Encoders that store grey pictures with one channel (PNG) would
        // then drop an RGB profile; the picture stays RGB like its profile.
        if (isRgbProfile(outProfile)) out.defineValue("png", "color-type", "2");
    }
    flipRotateImage(out, params);
    writeMagickImage(out, params->path);
    return true;
}

bool writeFrames(const std::list<std::shared_ptr<const ImageDataRGBf>>& images,
                 const std::shared_ptr<ExportParameters>& params) {
    const Magick::Blob profile = embeddedProfileBlob(params->colorProfile);
    if (profile.length() == 0)
        LogConsoleLine(LogMessageType::Warning,
                       "execiption"
                       "no built-in profile for the colour profile type " +
                           params->path);

    std::list<Magick::Image> frames;
    for (const std::shared_ptr<const ImageDataRGBf>& image : images) {
        if (!requireImage(image)) return false;
        const ImageDataRGBf* samples = image.get();
        std::shared_ptr<ImageDataRGBf> converted;
        if (profile.length() > 0 && image->colorProfileType() != params->colorProfile) {
            // The tag names the output space, so the samples must be in it.
            converted = magick::newImage(image->size(), params->colorProfile);
            if (!colorTransformIpp(image->data(), converted->data(), image->colorProfileType(), params->colorProfile,
                                   IMAGE_DATA_TYPE_RGB, image->size())) {
                VUSK_GUARD("Can't convert the image into the output profile");
                return false;
            }
            samples = converted.get();
        }
        Magick::Image frame = magickFromSamples(*samples, params->bitDepth == 16);
        setExportOptions(frame, params);
        if (profile.length() > 0) frame.profile("ICC", profile);
        flipRotateImage(frame, params);
        frames.push_back(frame);
    }
    try {
        Magick::writeImages(frames.begin(), frames.end(), magickPath(params->path), true);
    } catch (const Magick::Warning& w) {
        LogFileNote(LogMessageType::Warning, w.what());
    }
    return true;
}

bool writeFloatSamples(const ImageDataRGBf& image, const std::string& path) {
    Magick::Image out(static_cast<std::size_t>(image.width()), static_cast<std::size_t>(image.height()), "RGB",
                      Magick::FloatPixel, image.data());
    out.compressType(Magick::NoCompression);
    writeMagickImage(out, path);
    return true;
}

std::vector<unsigned char> packJpeg(const ImageDataRGBf& image) {
    Magick::Image magick(static_cast<std::size_t>(image.width()), static_cast<std::size_t>(image.height()), "RGB",
                         Magick::FloatPixel, image.data());
    // The coder has no lossless mode here: it writes its best lossy JPEG
    // instead, which is what the readers expect either way.
    magick.quiet(true);
    magick.compressType(Magick::LosslessJPEGCompression);
    magick.magick("JPEG");
    Magick::Blob blob;
    magick.write(&blob);
    const auto* bytes = static_cast<const unsigned char*>(blob.data());
    return std::vector<unsigned char>(bytes, bytes + blob.length());
}

}  // namespace vusk::magick
