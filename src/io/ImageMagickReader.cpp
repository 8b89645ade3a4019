#include "io/ImageMagickReader.h"

#include <Magick++.h>
#include <lcms2.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "color/DecodedSampleTransform.h"
#include "core/FileUtils.h"
#include "core/Guard.h"
#include "core/Image.h"
#include "core/ThreadBudget.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/ExifLibrary.h"
#include "io/ExifReader.h"
#include "io/ImageMagickStart.h"
#include "io/ImageReaderTypes.h"
#include "io/ImageSource.h"
#include "io/JpegStream.h"
#include "io/SafeOutput.h"
#include "io/SupportedFormats.h"

namespace vusk {

namespace {

using Magick::PixelPacket;

// Rows of one band of the band-wise conversions: a band's samples stay in the
// core's cache, and 16 rows hold a whole number of the direct conversion's
// 16-pixel blocks, so the bands round exactly as one pass over the image.
constexpr int kBandRows = 16;
constexpr float kSampleScale = 1.5259022e-5f;  // 1 / 65535
// The decoding thread and three converting its bands (into fresh pages of
// the float image): three keep pace with libjpeg, more would only wait.
constexpr int kStreamThreads = 4;

// Runs body(y0, y1) over the bands of rows [0, height) on all cores.
template <typename Body>
void forEachBand(int height, const Body& body) {
    const int bands = (height + kBandRows - 1) / kBandRows;
    tbb::parallel_for(tbb::blocked_range<int>(0, bands), [&](const tbb::blocked_range<int>& r) {
        for (int b = r.begin(); b < r.end(); ++b) body(b * kBandRows, std::min(height, (b + 1) * kBandRows));
    });
}

// Per-thread scratch for the bands, kept for the whole conversion so that no
// band allocates. A band that waits for a nested parallel loop must do so
// isolated, or its thread could run another band on the same scratch.
template <typename T>
class BandScratch {
public:
    T* get(std::size_t n) {
        std::vector<T>& buffer = buffers_.local();
        if (buffer.size() < n) buffer.resize(n);
        return buffer.data();
    }

private:
    tbb::enumerable_thread_specific<std::vector<T>> buffers_;
};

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

std::size_t bandPixels(const ImageDataRGBf& image, int y0, int y1) {
    return static_cast<std::size_t>(y1 - y0) * static_cast<std::size_t>(image.width());
}

Magick::Image magickFromSamples(const ImageDataRGBf& image, bool sixteenBit) {
    Magick::Image out = magickImageFilledBy(image.width(), image.height(), [&](int y0, int y1, PixelPacket* rows) {
        if (sixteenBit) putScaledSamples<std::uint16_t>(image.row(y0), rows, bandPixels(image, y0, y1));
        else putScaledSamples<std::uint8_t>(image.row(y0), rows, bandPixels(image, y0, y1));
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

// Whether the picture may be written while it is converted: a JPEG file
// that is written upright. The JPEG encoder of the built-in sRGB output,
// told it is true colour, reads each pixel row once, in order, after its
// progress report of the row before and never before its first row.
bool writesWhileConverting(const ExportParameters& params) {
    std::string ext = params.path.substr(params.path.find_last_of('.') == std::string::npos
                                             ? params.path.size()
                                             : params.path.find_last_of('.'));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (ext == ".jpg" || ext == ".jpeg") && params.rotation == 0.0f && !params.flipHorizontal &&
           !params.flipVertical;
}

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

// Rows of one band of the direct JPEG write: a whole number of conversion
// bands, few enough that the bands in flight stay a few megabytes.
constexpr int kJpegWriteBandRows = 4 * kBandRows;
// The threads converting the bands of a direct JPEG write: four keep well
// ahead of the one encoding them.
constexpr int kJpegWriteConverters = 4;
// libjpeg's largest picture side and JFIF density.
constexpr int kMaxJpegSide = 65500;
constexpr int kMaxJpegDensity = 65535;

// Whether the codec library's JPEG coder optimises the Huffman tables of a
// true-colour picture of this size that it writes from a fresh pixel cache:
// it does when its memory account has room for a copy of the samples beside
// the cache, which is itself in that account when it fits. The same question
// asked the same way gets the coder's answer, so the files stay the same.
bool coderOptimisesCoding(int width, int height) {
    using namespace MagickCore;
    const MagickSizeType pixels = static_cast<MagickSizeType>(width) * static_cast<MagickSizeType>(height);
    const MagickSizeType cacheBytes = pixels * sizeof(PixelPacket);
    const MagickSizeType samples = pixels * 3;
    const bool area = AcquireMagickResource(AreaResource, pixels) != MagickFalse;
    const bool cacheInMemory = area && AcquireMagickResource(MemoryResource, cacheBytes) != MagickFalse;
    const bool room = AcquireMagickResource(MemoryResource, samples) != MagickFalse;
    if (room) RelinquishMagickResource(MemoryResource, samples);
    if (cacheInMemory) RelinquishMagickResource(MemoryResource, cacheBytes);
    if (area) RelinquishMagickResource(AreaResource, pixels);
    return room;
}

// What the codec library's JPEG coder tells libjpeg for a true-colour 8-bit
// export with these parameters and this profile, when libjpeg called
// directly can be told exactly the same; none otherwise: a quality left to
// the coder's default (unset, 0, or not taken by the format code) or above
// 100 (its lossless request), a density or side beyond libjpeg's fields, or
// a '%' in the name, which the library reads as a pattern of scene numbers.
std::optional<JpegEncoding> coderJpegEncoding(const ExportParameters& p, int width, int height,
                                              const Magick::Blob& profile) {
    const bool takesQuality = p.format == 1 || p.format == 2 || p.format == 3;
    if (!takesQuality || !(p.quality >= 1.0 && p.quality < 101.0) || p.resolution > kMaxJpegDensity ||
        width > kMaxJpegSide || height > kMaxJpegSide || p.path.find('%') != std::string::npos)
        return std::nullopt;
    JpegEncoding e;
    e.quality = static_cast<int>(p.quality);  // truncated, as the library takes it
    // The coder keeps full chroma from quality 90 up and takes the fast DCT up to 90.
    e.fullChroma = e.quality >= 90;
    e.fastDct = e.quality <= 90;
    e.optimizeCoding = coderOptimisesCoding(width, height);
    if (p.resolution > 0) {
        e.writeDensity = true;
        e.xDensity = e.yDensity = static_cast<std::uint16_t>(p.resolution);
        e.densityUnit = p.resolutionUnits != 0 ? 2 : 1;
    }
    e.iccProfile = profile.data();
    e.iccSize = profile.length();
    return e;
}

// The direct TolvaRGB -> sRGB conversion encoded by libjpeg as it runs: each
// band is converted into a buffer that the encoder, on a thread of its own,
// takes next. A few cores convert far faster than one encodes; all of them
// would mostly wait for the encoder, spinning between bands.
JpegWriteOutcome writeDirectSrgbJpeg(const ImageDataRGBf& image, const std::string& path,
                                     const JpegEncoding& encoding) {
    static_assert(sizeof(PixelRGB<std::uint8_t>) == 3);
    tbb::task_arena converters(arenaThreads(kJpegWriteConverters));
    return converters.execute([&] {
        return writeJpegRgb(path, image.width(), image.height(), kJpegWriteBandRows, encoding,
                            [&](int y0, int y1, std::uint8_t* rows) {
                                return colorTransformIpp(image.row(y0),
                                                         reinterpret_cast<PixelRGB<std::uint8_t>*>(rows), TOLVA_RGB,
                                                         SRGB, IMAGE_DATA_TYPE_RGB, _Size<int>{image.width(), y1 - y0});
                            });
    });
}

// The float samples through a float Little CMS transform, clamped and scaled
// to integer samples, band by band into the cache.
Magick::Image magickFromTransformed(const ImageDataRGBf& image, void* transform, bool sixteenBit) {
    BandScratch<PixelRGB<float>> scratch;
    Magick::Image out = magickImageFilledBy(image.width(), image.height(), [&](int y0, int y1, PixelPacket* rows) {
        const std::size_t n = bandPixels(image, y0, y1);
        PixelRGB<float>* band = scratch.get(n);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), image.row(y0), band, static_cast<cmsUInt32Number>(n));
        if (sixteenBit) putScaledSamples<std::uint16_t>(band, rows, n);
        else putScaledSamples<std::uint8_t>(band, rows, n);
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
        Magick::Image source;
        source.read(coder + ":" + magickPath(params->colorProfilePath));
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

// An export through a SafeOutput of path; a write that does not read back
// says why in the log file, since the writers answer only true or false.
template <typename Write>
bool writeSafely(const std::string& path, Write&& write) {
    SafeOutput out(path);
    if (write(out)) return true;
    LogFileNote(LogMessageType::Error, "cannot write " + path + ": " + out.failureReason());
    return false;
}

// The EXIF orientation code, 1 (upright) when the data has none.
long exifOrientation(const ImageMetadata& metadata) {
    if (!metadata.exif || metadata.exif->empty()) return 1;
    const std::optional<ExifEntryValue> entry = exifEntry(*metadata.exif, "Exif.Image.Orientation");
    if (!entry || entry->count == 0) return 1;
    return entry->integer;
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

// n pixels' red, green and blue as three consecutive 16-bit samples each, as
// the conversion takes them.
void packSamples(const PixelPacket* in, std::uint16_t* samples, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        samples[3 * i] = in[i].red;
        samples[3 * i + 1] = in[i].green;
        samples[3 * i + 2] = in[i].blue;
    }
}

// Grey samples (the red channel of the cache) into all three channels,
// without colour management.
void putGreySamples(const PixelPacket* in, PixelRGB<float>* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(in[i].red) * kSampleScale;
        out[i] = {v, v, v};
    }
}

// RGB samples from the decoder's pixel cache through the conversion into
// TolvaRGB floats, band by band on all cores. False when no conversion fits.
bool convertColourSamples(const Magick::Image& image, const std::string& path, ImageDataRGBf& out) {
    const Magick::Blob own = image.profile("ICC");
    const std::unique_ptr<DecodedSampleTransform> transform = decodedToWorkingTransform(own.data(), own.length(), path);
    if (!transform) return false;
    const int width = out.width();
    const PixelPacket* pixels =
        image.getConstPixels(0, 0, static_cast<std::size_t>(width), static_cast<std::size_t>(out.height()));
    if (!pixels) return false;
    BandScratch<std::uint16_t> scratch;
    forEachBand(out.height(), [&](int y0, int y1) {
        const std::size_t n = bandPixels(out, y0, y1);
        const PixelPacket* in = pixels + static_cast<std::size_t>(y0) * static_cast<std::size_t>(width);
        std::uint16_t* samples = scratch.get(3 * n);
        packSamples(in, samples, n);
        transform->convert(samples, &out.row(y0)->r, n);
    });
    return true;
}

// Grey samples of the decoder's pixel cache into all three channels.
void copyGreySamples(const Magick::Image& image, ImageDataRGBf& out) {
    const int width = out.width();
    const PixelPacket* pixels =
        image.getConstPixels(0, 0, static_cast<std::size_t>(width), static_cast<std::size_t>(out.height()));
    if (!pixels) throw std::runtime_error("No pixels in the decoded image");
    forEachBand(out.height(), [&](int y0, int y1) {
        putGreySamples(pixels + static_cast<std::size_t>(y0) * static_cast<std::size_t>(width), out.row(y0),
                       bandPixels(out, y0, y1));
    });
}

// The smallest file the codec library's JPEG reader takes; it reports
// anything shorter as lacking data.
constexpr std::uintmax_t kSmallestJpegFile = 107;

// Grey 8-bit samples as the grey path gives them: spread over the 16-bit
// range as the codec library imports them, then scaled to [0, 1].
const std::array<float, 256>& greyLevels() {
    static const std::array<float, 256> levels = [] {
        std::array<float, 256> l{};
        for (unsigned v = 0; v < 256; ++v) l[v] = static_cast<float>(v * 257u) * kSampleScale;
        return l;
    }();
    return levels;
}

// A JPEG's decoded 8-bit samples into TolvaRGB floats, exactly as the full
// read converts them: grey through the codec library's grey levels, colour
// through the conversion from the file's own profile (or the assumed one).
class WorkingJpegSamples {
public:
    // False when the picture lies beyond the pixel limits the full read keeps,
    // or no conversion fits its profile.
    bool start(const JpegPicture& picture, const std::string& path) {
        using namespace MagickCore;
        const std::uint64_t width = static_cast<std::uint64_t>(picture.width);
        const std::uint64_t height = static_cast<std::uint64_t>(picture.height);
        // The full read refuses what the codec library's limits refuse.
        if (width > std::min<std::uint64_t>(kMaxDecodedSide, GetMagickResourceLimit(WidthResource)) ||
            height > std::min<std::uint64_t>(kMaxDecodedSide, GetMagickResourceLimit(HeightResource)) ||
            width * height > std::min<std::uint64_t>(kMaxDecodedPixels, GetMagickResourceLimit(AreaResource)))
            return false;
        grey_ = picture.grey;
        if (grey_) return true;
        transform_ = decodedToWorkingTransform(picture.iccProfile.data(), picture.iccProfile.size(), path);
        return transform_ != nullptr;
    }

    // n pixels of samples into out; any thread may call it, the others at once.
    void convert(const std::uint8_t* samples, PixelRGB<float>* out, std::size_t n) {
        if (grey_) {
            const std::array<float, 256>& levels = greyLevels();
            for (std::size_t i = 0; i < n; ++i) out[i] = PixelRGB<float>(levels[samples[i]]);
            return;
        }
        // The conversion takes the 16-bit samples of the codec library's import.
        std::uint16_t* wide = scratch_.get(3 * n);
        for (std::size_t i = 0; i < 3 * n; ++i) wide[i] = static_cast<std::uint16_t>(samples[i] * 257u);
        transform_->convert(wide, &out->r, n);
    }

private:
    std::unique_ptr<DecodedSampleTransform> transform_;
    bool grey_ = false;
    BandScratch<std::uint16_t> scratch_;
};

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
    explicit StreamedJpeg(const std::string& path) : path_(path) {}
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
    std::shared_ptr<ImageDataRGBf> out_;
    WorkingJpegSamples samples_;
};

// The ImageMagick coder named by the bytes ImageMagick finds through info
// (a file name or an attached buffer).
std::string detectedCoder(MagickCore::ImageInfo* info) {
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    MagickCore::SetImageInfo(info, 0, exception);
    std::string coder = info->magick;
    MagickCore::DestroyExceptionInfo(exception);
    MagickCore::DestroyImageInfo(info);
    return coder;
}

// A decoded side as the library's int; -1 when it does not fit.
int sideOf(std::size_t side) { return side > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(side); }

// The coder the file's first bytes name, whatever its name says; empty when
// they name none.
std::string coderOfContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head.empty() ? std::string() : magickCoderOf(head.data(), head.size());
}

// Why the decoder refused the file, in words: a size beyond the limits with
// the size the header claims, a file it could not open in the decoder's own
// words, and anything else as damage: data it could not finish.
std::string readFailureReason(const std::string& coder, const std::string& path, const Magick::Exception& e) {
    const std::string message = decoderMessage(e);
    if (dynamic_cast<const Magick::ErrorResourceLimit*>(&e) || message.find("exceeds limit") != std::string::npos) {
        Magick::Image header;
        header.quiet(true);
        try {
            header.ping(coder + ":" + magickPath(path));
        } catch (const std::exception&) {
            // The header may itself be refused; the size then stays unknown.
        }
        if (header.columns() == 0 || header.rows() == 0) return "too large";
        return "too large (" + std::to_string(header.columns()) + " × " + std::to_string(header.rows()) + ")";
    }
    // A file the system would not hand over is not damaged.
    if (dynamic_cast<const Magick::ErrorFileOpen*>(&e) || dynamic_cast<const Magick::ErrorBlob*>(&e)) return message;
    // The coder was picked by the name alone: the content is nothing a reader knows.
    if (coderOfContent(path).empty()) return "unsupported file format";
    return "damaged: " + message;
}

}  // namespace

ImageReaderErrorCode ImageMagickReader::openImage(const std::string& path, _Size<int> size) {
    initImageMagick();
    // Read by what the file is, not by its name: a drawing named ".jpg" could
    // otherwise pull other files of the machine into the picture.
    failureReason_.clear();
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == 0 && !ec) {
        failureReason_ = "the file is empty";
        return READ_FAILED;
    }
    const std::string coder = magickCoderOf(path);
    if (!isSupportedCoder(coder)) {
        LogFileNote(LogMessageType::Error,
                    "unsupported image format " + (coder.empty() ? std::string("(unknown)") : coder) + ": " + path);
        failureReason_ = coder.empty() ? "unsupported file format" : "unsupported file format (" + coder + ")";
        return coder.empty() ? READ_FAILED : UNSUPPORTED_FORMAT;
    }
    std::shared_ptr<ImageMetadata> metadata;
    try {
        // A JPEG taken as stored, upright, skips the codec's pixel cache.
        if (coder == "JPEG" && size.width == 0 && size.height == 0) {
            metadata = getMetadata(path);
            if (!metadata) metadata = std::make_shared<ImageMetadata>();
            if (exifOrientation(*metadata) == 1)
                if (auto data = StreamedJpeg(path).decode())
                    return publish(path, std::move(data), std::move(metadata), {});
        }
    } catch (const std::exception&) {
        // Whatever failed here, the full read below meets and reports it.
    }
    Magick::Image image;
    std::string damage, warning;
    // The decoder's own lines go to the log file; the user reads the reason
    // (or the damage) once, in the host's words.
    try {
        image.read(coder + ":" + magickPath(path));
    } catch (const Magick::WarningCorruptImage& w) {
        LogFileNote(LogMessageType::Warning, w.what());
        damage = decoderMessage(w);
    } catch (const Magick::Warning& w) {
        LogFileNote(LogMessageType::Warning, w.what());
        warning = decoderMessage(w);
    } catch (const Magick::Error& e) {
        LogFileNote(LogMessageType::Error, e.what());
        // Broken maker notes are common and do not touch the pixels.
        if (std::string(e.what()).find("MakerNote") == std::string::npos) {
            failureReason_ = readFailureReason(coder, path, e);
            return READ_FAILED;
        }
    } catch (const std::exception& e) {
        LogFileNote(LogMessageType::Error, e.what());
        failureReason_ = e.what();
        return READ_FAILED;
    }

    try {
        const int w0 = sideOf(image.columns()), h0 = sideOf(image.rows());
        // An image without pixels cannot be scaled or converted either; a
        // decoder that stopped early is the usual cause.
        if (w0 <= 0 || h0 <= 0) {
            const std::string& said = damage.empty() ? warning : damage;
            failureReason_ = "damaged: " + (said.empty() ? std::string("no picture in it") : said);
            return INVALID_SIZE;
        }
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

        if (!metadata) metadata = getMetadata(path);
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

        return publish(path, std::move(data), std::move(metadata), damage);
    } catch (const std::bad_alloc&) {
        LogFileNote(LogMessageType::Error, "no memory for the decoded picture: " + path);
        failureReason_ = "not enough memory to decode it";
        return UNKNOWN_ERROR;
    } catch (const std::exception& e) {
        LogFileNote(LogMessageType::Error, e.what());
        failureReason_ = decoderMessage(e);
        return UNKNOWN_ERROR;
    }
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
    writeMagickImage(out, path);
    return true;
}

bool ImageMagickReader::writeImageToFile(ImagePtr image, std::shared_ptr<ExportParameters> params) {
    if (!requireImage(image) || !params) return false;
    if (params->safeWrite) return writeSafely(params->path, [&](SafeOutput& out) { return out.write(image, *params); });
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

    // Writing unconverted samples would store whatever the cache held.
    Magick::Image out;
    if (builtInOutput && image->colorProfileType() == TOLVA_RGB && outType == SRGB && writesWhileConverting(*params)) {
        if (!sixteenBit) {
            if (const auto encoding = coderJpegEncoding(*params, image->width(), image->height(), outProfile)) {
                const JpegWriteOutcome outcome = writeDirectSrgbJpeg(*image, params->path, *encoding);
                if (outcome == JpegWriteOutcome::Written) return true;
                if (outcome == JpegWriteOutcome::Stopped) {
                    VUSK_GUARD("Can't convert the image into the output profile");
                    return false;
                }
                // A file that cannot be created or written: the codec
                // library's own write below meets the same and reports it
                // as it always has.
            }
        }
        const auto prepare = [&](Magick::Image& picture) {
            SetAdditionalExportParams(picture, params);
            picture.type(Magick::TrueColorType);
            if (outProfile.length() > 0) picture.profile("ICC", outProfile);
        };
        const bool written = sixteenBit
                                 ? writeDirectSrgbWhileConverting<std::uint16_t>(*image, params->path, prepare)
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

    SetAdditionalExportParams(out, params);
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

bool ImageMagickReader::writeImageToFile(std::shared_ptr<std::list<ImagePtr>> images,
                                         std::shared_ptr<ExportParameters> params) {
    if (!images || !params) return false;
    if (params->safeWrite) return writeSafely(params->path, [&](SafeOutput& out) { return out.write(images, *params); });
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
    try {
        Magick::writeImages(frames.begin(), frames.end(), magickPath(params->path), true);
    } catch (const Magick::Warning& w) {
        LogFileNote(LogMessageType::Warning, w.what());
    }
    return true;
}

bool ImageMagickReader::writeHDRImageToFile(ImagePtr image, const std::string& path) {
    if (!requireImage(image)) return false;
    initImageMagick();
    Magick::Image out(static_cast<std::size_t>(image->width()), static_cast<std::size_t>(image->height()), "RGB",
                      Magick::FloatPixel, image->data());
    out.compressType(Magick::NoCompression);
    writeMagickImage(out, path);
    return true;
}

namespace {

// Rows of a band of the streamed export: a whole number of conversion bands,
// so both conversions round as in one pass over the picture, and enough rows
// that a stack's set-up per band (a curve, a table look-up) is small beside
// its pixels.
constexpr int kStreamedBandRows = 8 * kBandRows;
// Decoded bands waiting for the stack: the decoder keeps a few bands ahead
// without holding more of the picture.
constexpr int kStreamedDecodedBands = 4;

// Pixels of a span of the span stack: a whole number of the input
// conversion's eight-pixel steps and the output conversion's sixteen-pixel
// blocks, so both round as over the whole band, and small enough that the
// span stays in the core's own cache beside a colour table.
constexpr std::size_t kStreamedSpanPixels = 2048;
constexpr std::size_t kSerialSpanPixels = 4 * kStreamedSpanPixels;  // a band this small runs on one thread
static_assert(kStreamedSpanPixels % 16 == 0);

// Thrown out of the decoder's band hand-over when the export stops.
struct StreamedExportStopped {};

// The decoded 8-bit bands between the decoder, on a thread of its own, and
// the stack: band b waits in slot b mod kStreamedDecodedBands until the stack
// has converted it. Either side may stop the other.
class DecodedBands {
public:
    explicit DecodedBands(const std::string& input) : input_(input) {}

    // The decoder's header: false leaves the file.
    bool start(const JpegPicture& picture) {
        if (!samples_.start(picture, input_)) return false;
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        picture_ = picture;
        stride_ = static_cast<std::size_t>(picture.width) * (picture.grey ? 1u : 3u);
        for (auto& slot : slots_) slot.reset(new std::uint8_t[stride_ * kStreamedBandRows]);
        started_ = true;
        changed_.notify_all();
        return true;
    }

    // The decoder's next band, copied into its slot once that is free.
    void put(int y0, int y1, const std::uint8_t* samples) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || decoded_ - converted_ < kStreamedDecodedBands; });
        if (stopped_) throw StreamedExportStopped{};
        std::uint8_t* slot = slots_[static_cast<std::size_t>(decoded_ % kStreamedDecodedBands)].get();
        lock.unlock();
        std::memcpy(slot, samples, stride_ * static_cast<std::size_t>(y1 - y0));
        lock.lock();
        ++decoded_;
        changed_.notify_all();
    }

    void finish(bool clean) {
        std::lock_guard lock(mutex_);
        finished_ = true;
        clean_ = clean;
        changed_.notify_all();
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    // The header once the decoder has it; none when it gave the file up first.
    std::optional<JpegPicture> picture() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ || finished_; });
        return started_ ? std::optional<JpegPicture>(picture_) : std::nullopt;
    }

    // Band b in the working space, into out (of its size); false when the
    // decoder ended before it.
    bool convert(int b, ImageDataRGBf& out) {
        const std::size_t width = static_cast<std::size_t>(out.width());
        return withSamples(b, [&](const std::uint8_t* samples) {
            forEachBand(out.height(), [&](int y0, int y1) {
                samples_.convert(samples + static_cast<std::size_t>(y0) * stride_, out.row(y0),
                                 width * static_cast<std::size_t>(y1 - y0));
            });
            return true;
        });
    }

    // Band b (of width x height pixels) through the working space, stack and
    // the output conversion into rows, span by span; false when the decoder
    // ended before it or the stack or the conversion gave up.
    bool runThrough(int b, int width, int height, const WorkingSpanStack& stack, PixelRGB<std::uint8_t>* rows) {
        const std::size_t w = static_cast<std::size_t>(width);
        const std::size_t channels = stride_ / std::max<std::size_t>(w, 1);
        // Spans start at the conversion bands' starts, where the full road's
        // conversions start: the spans of conversion band j are numbered
        // from j * perBand, and the last band's spans may end early.
        const std::size_t bandPixels = static_cast<std::size_t>(kBandRows) * w;
        const std::size_t perBand = (bandPixels + kStreamedSpanPixels - 1) / kStreamedSpanPixels;
        const std::size_t total = static_cast<std::size_t>(height) * w;
        const std::size_t spans = (static_cast<std::size_t>(height) + kBandRows - 1) / kBandRows * perBand;
        return withSamples(b, [&](const std::uint8_t* samples) {
            std::atomic<bool> ok{true};
            const auto run = [&](const tbb::blocked_range<std::size_t>& r) {
                for (std::size_t k = r.begin(); k < r.end() && ok.load(std::memory_order_relaxed); ++k) {
                    const std::size_t first = k / perBand * bandPixels;
                    const std::size_t at = first + k % perBand * kStreamedSpanPixels;
                    const std::size_t end = std::min({at + kStreamedSpanPixels, first + bandPixels, total});
                    if (at >= end) continue;
                    const std::size_t count = end - at;
                    PixelRGB<float>* span = spans_.get(count);
                    samples_.convert(samples + at * channels, span, count);
                    // The conversion's own loop is one task at this size; isolated,
                    // a wait in it never takes up another span on this scratch.
                    const bool done = stack(span, static_cast<std::int64_t>(count)) &&
                                      tbb::this_task_arena::isolate([&] {
                                          return colorTransformIpp(span, rows + at, TOLVA_RGB, SRGB,
                                                                   IMAGE_DATA_TYPE_RGB,
                                                                   _Size<int>{static_cast<int>(count), 1});
                                      });
                    if (!done) ok = false;
                }
            };
            // A band of a few spans (a thumbnail's) is run on this thread:
            // waking the pool's workers would cost more than its work.
            if (total <= kSerialSpanPixels) run(tbb::blocked_range<std::size_t>(0, spans));
            else tbb::parallel_for(tbb::blocked_range<std::size_t>(0, spans), run);
            return ok.load();
        });
    }

    // Whether the decoder read the whole file without a warning; waits for it.
    bool clean() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_; });
        return clean_;
    }

private:
    // body(samples) on band b once the decoder has it, then its slot is free;
    // false when the decoder ended before it, else what body gives.
    template <typename Body>
    bool withSamples(int b, const Body& body) {
        const std::uint8_t* samples = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopped_ || finished_ || decoded_ > b; });
            if (stopped_ || decoded_ <= b) return false;
            samples = slots_[static_cast<std::size_t>(b % kStreamedDecodedBands)].get();
        }
        const bool done = body(samples);
        std::lock_guard lock(mutex_);
        ++converted_;
        changed_.notify_all();
        return done;
    }

    const std::string& input_;
    WorkingJpegSamples samples_;
    BandScratch<PixelRGB<float>> spans_;
    std::mutex mutex_;
    std::condition_variable changed_;
    JpegPicture picture_;
    std::size_t stride_ = 0;
    std::unique_ptr<std::uint8_t[]> slots_[kStreamedDecodedBands];
    int decoded_ = 0, converted_ = 0;
    bool started_ = false, finished_ = false, clean_ = false, stopped_ = false;
};

// Whether the full road would decode input with libjpeg as the stream does
// and export it through the direct sRGB JPEG write.
bool streamsAsTheFullRoad(const std::string& input, const ExportParameters& params) {
    if (params.bitDepth == 16 || params.useColorProfileFile || params.colorProfile != SRGB ||
        !writesWhileConverting(params) || isRawImageFile(input))
        return false;
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(input, error);
    if (error || bytes < kSmallestJpegFile || !startsAsJpeg(input)) return false;
    const std::shared_ptr<ImageMetadata> metadata = getMetadata(input);
    return !metadata || exifOrientation(*metadata) == 1;
}

// What a streamed export does with band b of the decoded picture, rows
// [y0, y1) of width pixels: the encoder's samples of those rows into rows.
using StreamedBand = std::function<bool(DecodedBands& bands, int b, int width, int y0, int y1, std::uint8_t* rows)>;

StreamedExport streamJpegExport(const std::string& input, const ExportParameters& params,
                                const std::function<void(_Size<int>)>& started, const StreamedBand& through) {
    try {
        initImageMagick();
        if (!streamsAsTheFullRoad(input, params)) return StreamedExport::NotTaken;
    } catch (const std::exception&) {
        // Whatever failed here, the full road meets and reports it.
        return StreamedExport::NotTaken;
    }
    DecodedBands bands(input);
    std::thread decoder([&] {
        bool clean = false;
        try {
            clean = readJpegBands(
                input, kStreamedBandRows, 1, [&](const JpegPicture& picture) { return bands.start(picture); },
                [&](int y0, int y1, const std::uint8_t* samples) { bands.put(y0, y1, samples); });
        } catch (...) {
            clean = false;
        }
        bands.finish(clean);
    });
    JpegWriteOutcome outcome = JpegWriteOutcome::Failed;
    try {
        if (const std::optional<JpegPicture> picture = bands.picture()) {
            const int width = picture->width, height = picture->height;
            const Magick::Blob profile = embeddedProfileBlob(SRGB);
            if (const auto encoding = coderJpegEncoding(params, width, height, profile)) {
                started({width, height});
                const auto fill = [&](int y0, int y1, std::uint8_t* rows) {
                    return through(bands, y0 / kStreamedBandRows, width, y0, y1, rows);
                };
                tbb::task_arena threads(arenaThreads(kStreamedStackThreads));
                outcome = threads.execute(
                    [&] { return writeJpegRgb(params.path, width, height, kStreamedBandRows, *encoding, fill); });
            }
        }
    } catch (const std::exception& e) {
        // The full road meets the same and reports it in its own words.
        LogFileNote(LogMessageType::Comment, std::string("The streamed export gave way to the full one: ") + e.what());
        outcome = JpegWriteOutcome::Failed;
    }
    if (outcome != JpegWriteOutcome::Written) bands.stop();
    const bool clean = bands.clean();
    decoder.join();
    return outcome == JpegWriteOutcome::Written && clean ? StreamedExport::Written : StreamedExport::NotTaken;
}

}  // namespace

StreamedExport writeStreamedJpegExport(const std::string& input, const ExportParameters& params,
                                       const std::function<void(_Size<int>)>& started,
                                       const WorkingBandStack& stack) {
    std::shared_ptr<ImageDataRGBf> band;
    return streamJpegExport(input, params, started,
                            [&](DecodedBands& bands, int b, int width, int y0, int y1, std::uint8_t* rows) {
                                const _Size<int> size{width, y1 - y0};
                                if (!band || !(band->size() == size))
                                    band = std::make_shared<ImageDataRGBf>(size, TOLVA_RGB);
                                if (!bands.convert(b, *band)) return false;
                                const std::shared_ptr<const ImageDataRGBf> result = stack(band);
                                if (!result || !(result->size() == size) || result->colorProfileType() != TOLVA_RGB)
                                    return false;
                                return colorTransformIpp(result->data(),
                                                         reinterpret_cast<PixelRGB<std::uint8_t>*>(rows), TOLVA_RGB,
                                                         SRGB, IMAGE_DATA_TYPE_RGB, size);
                            });
}

StreamedExport writeStreamedJpegExport(const std::string& input, const ExportParameters& params,
                                       const std::function<void(_Size<int>)>& started,
                                       const WorkingSpanStack& stack) {
    return streamJpegExport(input, params, started,
                            [&](DecodedBands& bands, int b, int width, int y0, int y1, std::uint8_t* rows) {
                                return bands.runThrough(b, width, y1 - y0, stack,
                                                        reinterpret_cast<PixelRGB<std::uint8_t>*>(rows));
                            });
}

std::string magickPath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.rfind("./", 0) == 0) return path;
    return "./" + path;
}

std::string magickCoderOf(const std::string& path) {
    initImageMagick();
    MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
    MagickCore::CopyMagickString(info->filename, magickPath(path).c_str(), MaxTextExtent);
    return detectedCoder(info);
}

std::string magickCoderOf(const void* data, std::size_t length) {
    initImageMagick();
    MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
    MagickCore::SetImageInfoBlob(info, data, length);
    return detectedCoder(info);
}

std::string decoderMessage(const std::exception& e) {
    std::string text = e.what();
    const std::string client = MagickCore::GetClientName() ? MagickCore::GetClientName() : "";
    if (!client.empty() && text.rfind(client + ": ", 0) == 0) text.erase(0, client.size() + 2);
    const auto at = text.rfind(" @ ");
    if (at != std::string::npos) text.erase(at);
    return text;
}

void copyMagickSamples(const Magick::Image& image, ImageDataRGBf& out) {
    const int width = out.width();
    const PixelPacket* pixels = image.getConstPixels(0, 0, static_cast<std::size_t>(width),
                                                     static_cast<std::size_t>(out.height()));
    if (!pixels) return;
    forEachBand(out.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // The region's rows are packed at its own width.
            const PixelPacket* in = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            PixelRGB<float>* px = out.row(y);
            for (int x = 0; x < width; ++x)
                px[x] = {in[x].red * kSampleScale, in[x].green * kSampleScale, in[x].blue * kSampleScale};
        }
    });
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
