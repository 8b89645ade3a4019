// The image codec library the library loads when a file first needs it:
// ImageMagick's start and resource accounts, its decoding of every file the
// library's own JPEG road leaves to it, and its writers.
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
#include "core/ImageProcessingStatus.h"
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

namespace {

using namespace vusk;
using namespace vusk::codecbands;

// The limits hold for the whole process, and a system policy may lower them
// further: two pictures of the largest size fit in memory or, beyond it, on
// disk. A header claiming more is refused before its pixels are allocated.
void limitResources() {
    MagickCore::SetMagickResourceLimit(MagickCore::AreaResource, kMaxDecodedPixels);
    MagickCore::SetMagickResourceLimit(MagickCore::WidthResource, kMaxDecodedSide);
    MagickCore::SetMagickResourceLimit(MagickCore::HeightResource, kMaxDecodedSide);
    MagickCore::SetMagickResourceLimit(MagickCore::MemoryResource, kMaxCodecMemory);
    MagickCore::SetMagickResourceLimit(MagickCore::MapResource, kMaxCodecMemory);
    MagickCore::SetMagickResourceLimit(MagickCore::DiskResource, kMaxCodecMemory);
}

constexpr std::size_t kPooledCodecBlock = std::size_t{4} << 20;

// The codec library's pixel caches come from the buffer pool: a picture
// decoded, processed and written in one run then reuses the blocks of the
// previous stage instead of faulting in fresh memory for each. Smaller
// blocks stay with the C heap.
void* acquireCodecBlock(const std::size_t bytes, const std::size_t alignment) {
    if (bytes >= kPooledCodecBlock && alignment <= 64) {
        try {
            return MemoryManager::instance()->allocate(bytes);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void* p = nullptr;
    const std::size_t a = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    return ::posix_memalign(&p, a, bytes == 0 ? 1 : bytes) == 0 ? p : nullptr;
}

void releaseCodecBlock(void* block) {
    if (block == nullptr) return;
    if (!MemoryManager::instance()->freeIfManaged(static_cast<unsigned char*>(block))) std::free(block);
}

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

MagickCore::ResourceType resourceType(CodecResource resource) {
    switch (resource) {
        case CodecResource::Area: return MagickCore::AreaResource;
        case CodecResource::Width: return MagickCore::WidthResource;
        case CodecResource::Height: return MagickCore::HeightResource;
        case CodecResource::Memory: return MagickCore::MemoryResource;
    }
    return MagickCore::UndefinedResource;
}

using Magick::PixelPacket;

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

// Turns the stored image upright for its EXIF orientation code.
void applyOrientation(Magick::Image& image, long orientation) {
    switch (orientation) {
        case 2:
            image.flip();
            image.rotate(180);
            break;
        case 3: image.rotate(180); break;
        case 4: image.flip(); break;
        case 5:
            image.flip();
            image.rotate(90);
            break;
        case 6: image.rotate(90); break;
        case 7:
            image.flip();
            image.rotate(270);
            break;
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
// The picture's size as the file's header gives it; 0 x 0 when the header
// cannot be read either.
std::pair<std::size_t, std::size_t> headerSize(const std::string& coder, const std::string& path) {
    Magick::Image header;
    header.quiet(true);
    try {
        header.ping(coder + ":" + magickPath(path));
    } catch (const std::exception&) {
        // The header may itself be refused; the size then stays unknown.
    }
    if (header.columns() != 0 && header.rows() != 0) return {header.columns(), header.rows()};
    // The JPEG and PNG decoders refuse a header beyond the limits even when
    // only asked for the size: libjpeg reads the frame header, and a PNG's
    // IHDR chunk, right after the signature, says it.
    if (coder == "JPEG") {
        const std::optional<JpegPicture> picture = readJpegHeader(path);
        if (!picture || picture->width <= 0 || picture->height <= 0) return {0, 0};
        return {static_cast<std::size_t>(picture->width), static_cast<std::size_t>(picture->height)};
    }
    if (coder != "PNG") return {0, 0};
    unsigned char start[24] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(start), sizeof start) || std::memcmp(start + 12, "IHDR", 4) != 0)
        return {0, 0};
    const auto bigEndian = [&](int at) {
        return std::size_t{start[at]} << 24 | std::size_t{start[at + 1]} << 16 | std::size_t{start[at + 2]} << 8 |
               std::size_t{start[at + 3]};
    };
    return {bigEndian(16), bigEndian(20)};
}

// "too large (W × H)" for a header beyond the sides or the area the codec
// takes; empty for any other.
std::string tooLargeReason(std::pair<std::size_t, std::size_t> size) {
    const auto [columns, rows] = size;
    if (columns == 0 || rows == 0) return {};
    const bool beyond = columns > kMaxDecodedSide || rows > kMaxDecodedSide ||
                        static_cast<std::uint64_t>(columns) * rows > kMaxDecodedPixels;
    return beyond ? "too large (" + std::to_string(columns) + " × " + std::to_string(rows) + ")" : std::string();
}

// Whether the decoder's words say that memory ran out (its pixel cache or
// an allocation), not that the file is wrong.
bool saysMemoryRanOut(const std::string& said) {
    return said.find("resources exhausted") != std::string::npos ||
           said.find("MemoryAllocationFailed") != std::string::npos ||
           said.find("allocation failed") != std::string::npos;
}

// "not enough memory: the picture (W × H) needs about N MB": the codec's
// pixel cache and the working picture of float samples.
std::string outOfMemoryReason(std::pair<std::size_t, std::size_t> size) {
    const auto [columns, rows] = size;
    if (columns == 0 || rows == 0) return "not enough memory to decode it";
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(columns) * rows * (kCodecCachePixelBytes + 3 * sizeof(float));
    const std::uint64_t megabytes = (bytes + (std::uint64_t{1} << 20) - 1) >> 20;
    return "not enough memory: the picture (" + std::to_string(columns) + " × " + std::to_string(rows) +
           ") needs about " + std::to_string(megabytes) + " MB";
}

// Why a read failed, in words, and the code that goes with them.
std::pair<ImageReaderErrorCode, std::string> readFailure(const std::string& coder, const std::string& path,
                                                         const Magick::Exception& e) {
    const std::string message = decoderMessage(e);
    if (dynamic_cast<const Magick::ErrorResourceLimit*>(&e) || message.find("exceeds limit") != std::string::npos) {
        const auto size = headerSize(coder, path);
        const std::string tooLarge = tooLargeReason(size);
        if (!tooLarge.empty()) return {INVALID_SIZE, tooLarge};
        // Within the limits: the machine had less memory than the picture needs.
        if (size.first != 0 && size.second != 0) return {READ_FAILED, outOfMemoryReason(size)};
        return {INVALID_SIZE, "too large"};
    }
    if (saysMemoryRanOut(message)) return {READ_FAILED, outOfMemoryReason(headerSize(coder, path))};
    // A file the system would not hand over is not damaged.
    if (dynamic_cast<const Magick::ErrorFileOpen*>(&e) || dynamic_cast<const Magick::ErrorBlob*>(&e))
        return {READ_FAILED, message};
    // The coder was picked by the name alone: the content is nothing a reader knows.
    if (coderOfContent(path).empty()) return {UNSUPPORTED_FORMAT, "unsupported file format"};
    return {READ_FAILED, "damaged: " + message};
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

// The image's 16-bit RGB samples over the size of out, each times 1/65535,
// without colour management; out must not be larger than the image.
void copyMagickSamples(const Magick::Image& image, ImageDataRGBf& out) {
    const int width = out.width();
    const PixelPacket* pixels =
        image.getConstPixels(0, 0, static_cast<std::size_t>(width), static_cast<std::size_t>(out.height()));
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

// The caller's stop asked at every progress report of a read: a coder
// reports each row or band it decodes and leaves its loop on the first
// answer that says stop. Once stopped it stays stopped, so no later step
// runs on a picture that was never finished. Reports may come from the
// codec library's worker threads.
class StopMonitor {
public:
    explicit StopMonitor(const ImageProcessingStatus* stop) : stop_(stop) {}

    bool stopped() const { return stopped_.load(); }

    static MagickCore::MagickBooleanType report(const char*, const MagickCore::MagickOffsetType,
                                                const MagickCore::MagickSizeType, void* self) {
        auto* monitor = static_cast<StopMonitor*>(self);
        if (monitor->stopped_.load() || monitor->stop_->isCanceled()) {
            monitor->stopped_ = true;
            return MagickCore::MagickFalse;
        }
        return MagickCore::MagickTrue;
    }

private:
    const ImageProcessingStatus* stop_;
    std::atomic<bool> stopped_{false};
};

// A picture of the codec library, for the previews.
class MagickPicture final : public CodecPicture {
public:
    explicit MagickPicture(Magick::Image image) : image_(std::move(image)) {}

    std::size_t columns() const override { return image_.columns(); }
    std::size_t rows() const override { return image_.rows(); }
    void rotate(double degrees) override { image_.rotate(degrees); }
    void flip() override { image_.flip(); }
    void flop() override { image_.flop(); }
    void transpose() override { image_.transpose(); }
    void transverse() override { image_.transverse(); }
    void scale(std::size_t width, std::size_t height) override {
        Magick::Geometry geometry(width, height);
        geometry.aspect(true);
        geometry.fillArea(true);
        image_.scale(geometry);
    }
    void sample(std::size_t width, std::size_t height) override {
        Magick::Geometry target(width, height, 0, 0);
        target.aspect(true);
        image_.sample(target);
    }
    void copySamples(ImageDataRGBf& out) const override { copyMagickSamples(image_, out); }
    void copyFloatSamples(float* out) override {
        image_.write(0, 0, image_.columns(), image_.rows(), "RGB", Magick::FloatPixel, out);
    }
    std::string iccProfile() const override {
        const Magick::Blob profile = image_.iccColorProfile();
        if (profile.data() == nullptr || profile.length() == 0) return {};
        return std::string(static_cast<const char*>(profile.data()), profile.length());
    }

private:
    Magick::Image image_;
};

class MagickCodecs final : public CodecLibrary {
public:
    void start() const override {
        const std::string path = imageMagickStartPath(settings());
        Magick::InitializeMagick(path.c_str());
        MagickCore::SetMagickAlignedMemoryMethods(acquireCodecBlock, releaseCodecBlock);
        limitResources();
        if (verboseLevel() > 0) LogConsoleLine(LogMessageType::Comment, "Magick initialized! Path: " + path);
    }

    std::string coderOf(const std::string& path) const override {
        MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
        MagickCore::CopyMagickString(info->filename, magickPath(path).c_str(), MaxTextExtent);
        return detectedCoder(info);
    }

    std::string coderOf(const void* data, std::size_t length) const override {
        MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
        MagickCore::SetImageInfoBlob(info, data, length);
        return detectedCoder(info);
    }

    std::string clientName() const override {
        const char* name = MagickCore::GetClientName();
        return name ? name : "";
    }

    std::uint64_t resourceLimit(CodecResource resource) const override {
        return MagickCore::GetMagickResourceLimit(resourceType(resource));
    }

    // The coder optimises when its memory account has room for a copy of the
    // samples beside the cache, which is itself in that account when it
    // fits. The same question asked the same way gets the coder's answer.
    bool optimisesJpegCoding(int width, int height) const override {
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

    CodecDecoded readFile(const std::string& path, const std::string& coder, _Size<int> size,
                          std::shared_ptr<ImageMetadata> metadata, const ImageProcessingStatus* stop) const override {
        StopMonitor monitor(stop);
        CodecDecoded result = decodeFile(path, coder, size, std::move(metadata), stop ? &monitor : nullptr);
        // A coder told to stop leaves its loop with what it has, which may
        // look like a clean picture or like damage: neither is handed out.
        if (monitor.stopped()) return CodecDecoded{CANCELLED, nullptr, nullptr, {}, {}};
        return result;
    }

    CodecDecoded decodeFile(const std::string& path, const std::string& coder, _Size<int> size,
                            std::shared_ptr<ImageMetadata> metadata, StopMonitor* monitor) const {
        CodecDecoded result;
        if (coder == "PNG" && pngChunkRunsPastTheEnd(path)) {
            result.failureReason = kPngChunkPastTheEnd;
            result.code = READ_FAILED;
            return result;
        }
        Magick::Image image;
        // Set before the read, the monitor goes with the picture into every
        // step after it (scaling, turning, conversion).
        if (monitor) MagickCore::SetImageInfoProgressMonitor(image.imageInfo(), &StopMonitor::report, monitor);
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
                std::tie(result.code, result.failureReason) = readFailure(coder, path, e);
                return result;
            }
        } catch (const std::exception& e) {
            LogFileNote(LogMessageType::Error, e.what());
            result.failureReason = e.what();
            result.code = READ_FAILED;
            return result;
        }

        try {
            const int w0 = sideOf(image.columns()), h0 = sideOf(image.rows());
            // An image without pixels cannot be scaled or converted either; a
            // decoder that stopped early is the usual cause.
            if (w0 <= 0 || h0 <= 0) {
                // A decoder that refuses a picture beyond the limits (PNG's)
                // gives none and says only that.
                const auto header = headerSize(coder, path);
                const std::string tooLarge = tooLargeReason(header);
                const std::string& said = damage.empty() ? warning : damage;
                result.code = INVALID_SIZE;
                if (!tooLarge.empty()) {
                    result.failureReason = tooLarge;
                } else if (saysMemoryRanOut(said)) {
                    result.failureReason = outOfMemoryReason(header);
                    result.code = READ_FAILED;
                } else {
                    result.failureReason = "damaged: " + (said.empty() ? std::string("no picture in it") : said);
                }
                return result;
            }
            if (!(size.width == 0 && size.height == 0)) {
                const _Size<int> target = requestedImageSize(size, w0, h0);
                if (target.width <= 0 || target.height <= 0) {
                    result.code = INVALID_SIZE;
                    return result;
                }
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
            if (grey)
                copyGreySamples(image, *data);
            else if (!convertColourSamples(image, path, *data)) {
                // The buffer holds no pixels worth handing out.
                VUSK_GUARD("Can't convert the image into the working profile");
                result.code = UNKNOWN_ERROR;
                return result;
            }
            result.code = OK;
            result.data = std::move(data);
            result.metadata = std::move(metadata);
            result.damage = damage;
            return result;
        } catch (const std::bad_alloc&) {
            LogFileNote(LogMessageType::Error, "no memory for the decoded picture: " + path);
            result.failureReason = outOfMemoryReason({image.columns(), image.rows()});
            result.code = READ_FAILED;
            return result;
        } catch (const std::exception& e) {
            LogFileNote(LogMessageType::Error, e.what());
            const std::string said = decoderMessage(e);
            if (saysMemoryRanOut(said)) {
                result.failureReason = outOfMemoryReason({image.columns(), image.rows()});
                result.code = READ_FAILED;
                return result;
            }
            result.failureReason = said;
        }
        result.code = UNKNOWN_ERROR;
        return result;
    }

    CodecDecoded readBytes(const void* data, std::size_t length, const std::string& coder) const override {
        CodecDecoded result;
        if (coder == "PNG" && pngChunkRunsPastTheEnd(data, length)) {
            result.failureReason = kPngChunkPastTheEnd;
            result.code = READ_FAILED;
            return result;
        }
        Magick::Image image;
        try {
            image.read(Magick::Blob(data, length), coder);
        } catch (const Magick::WarningCorruptImage& w) {
            // A damaged tail still leaves a picture worth showing.
            LogFileNote(LogMessageType::Warning, w.what());
            result.damage = decoderMessage(w);
        } catch (const Magick::Warning& w) {
            LogFileNote(LogMessageType::Warning, w.what());
        } catch (const Magick::Error& e) {
            // Bytes the decoder cannot make a picture of, as for a file.
            LogConsoleLine(LogMessageType::Error, e.what());
            result.code = READ_FAILED;
            return result;
        }
        const auto columns = image.columns(), rows = image.rows();
        if (columns == 0 || rows == 0 || columns > static_cast<std::size_t>(INT_MAX) ||
            rows > static_cast<std::size_t>(INT_MAX)) {
            result.code = READ_FAILED;
            return result;
        }
        image.alphaChannel(Magick::RemoveAlphaChannel);
        const Magick::ColorspaceType space = image.colorSpace();
        if (space != Magick::sRGBColorspace && space != Magick::RGBColorspace) image.type(Magick::TrueColorType);

        const _Size<int> size{static_cast<int>(columns), static_cast<int>(rows)};
        auto pixels = std::make_shared<ImageDataRGBf>(size, SRGB);
        copyMagickSamples(image, *pixels);
        result.data = std::move(pixels);
        result.code = OK;
        return result;
    }

    CodecHeader ping(const std::string& name) const override {
        CodecHeader header;
        if (name.rfind("PNG:", 0) == 0 && pngChunkRunsPastTheEnd(name.substr(4))) {
            header.error = kPngChunkPastTheEnd;
            return header;
        }
        Magick::Image image;
        try {
            image.ping(name);
        } catch (const Magick::Warning& w) {
            header.warning = w.what();
        } catch (const std::exception& e) {
            header.error = e.what();
        }
        header.valid = image.isValid();
        header.columns = image.columns();
        header.rows = image.rows();
        header.depth = image.depth();
        header.orientation = static_cast<long>(image.orientation());
        return header;
    }

    std::unique_ptr<CodecPicture> pingBytes(const void* data, std::size_t length) const override {
        Magick::Image image;
        if (pngChunkRunsPastTheEnd(data, length)) return std::make_unique<MagickPicture>(image);
        try {
            image.ping(Magick::Blob(data, length));
        } catch (const Magick::Warning&) {
        }
        return std::make_unique<MagickPicture>(image);
    }

    std::unique_ptr<CodecPicture> readPicture(const void* data, std::size_t length) const override {
        Magick::Image image;
        if (pngChunkRunsPastTheEnd(data, length)) return std::make_unique<MagickPicture>(image);
        try {
            image.read(Magick::Blob(data, length));
        } catch (const Magick::Warning&) {
            // The decoder goes on with what it could read.
        }
        return std::make_unique<MagickPicture>(image);
    }

    std::unique_ptr<CodecPicture> pictureOfRGB8(std::size_t width, std::size_t height, const void* rgb) const override {
        return std::make_unique<MagickPicture>(Magick::Image(width, height, "RGB", Magick::CharPixel, rgb));
    }

    bool writeSamples(const ImageDataRGBf& image, const std::string& path) const override {
        Magick::Image out = magickFromSamples(image, true);
        writeMagickImage(out, path);
        return true;
    }

    bool writeExport(const std::shared_ptr<const ImageDataRGBf>& image,
                     const std::shared_ptr<ExportParameters>& params) const override {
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
        if (builtInOutput && image->colorProfileType() == TOLVA_RGB && outType == SRGB &&
            writesWhileConverting(*params)) {
            // An 8-bit file is written by the library itself, before it comes
            // here; what reaches this road is 16-bit, or a file the library's
            // own write could not create.
            const auto prepare = [&](Magick::Image& picture) {
                setExportOptions(picture, params);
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
                                                            outProfile.length(), CMS_TRANSFORM_32F,
                                                            IMAGE_DATA_TYPE_RGB));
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
                     const std::shared_ptr<ExportParameters>& params) const override {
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
                converted = std::make_shared<ImageDataRGBf>(image->size(), params->colorProfile);
                if (!colorTransformIpp(image->data(), converted->data(), image->colorProfileType(),
                                       params->colorProfile, IMAGE_DATA_TYPE_RGB, image->size())) {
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

    bool writeFloatSamples(const ImageDataRGBf& image, const std::string& path) const override {
        Magick::Image out(static_cast<std::size_t>(image.width()), static_cast<std::size_t>(image.height()), "RGB",
                          Magick::FloatPixel, image.data());
        out.compressType(Magick::NoCompression);
        writeMagickImage(out, path);
        return true;
    }
    std::vector<unsigned char> packJpeg(const ImageDataRGBf& image) const override {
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

    CodecPackedJpeg unpackJpeg(const unsigned char* jpeg, std::size_t bytes, std::uint32_t width,
                               std::uint32_t height) const override {
        CodecPackedJpeg result;
        const Magick::Blob blob(jpeg, bytes);
        // Decoder warnings (a truncated JPEG among them) are raised, not
        // swallowed: a half-decoded image is no restored image. The frame header
        // is checked against the packed header before any pixel is decoded.
        Magick::Image magick;
        try {
            Magick::Image probe;
            probe.magick("JPEG");
            probe.ping(blob);
            if (probe.columns() != width || probe.rows() != height) {
                result.failure = "packed image decodes to another size than its header says";
                return result;
            }
            magick.magick("JPEG");
            magick.read(blob);
            // CMYK and other colour spaces are converted; their channels are no
            // R, G, B. Grey is read from its one channel below.
            const Magick::ColorspaceType space = magick.colorSpace();
            if (space != Magick::sRGBColorspace && space != Magick::RGBColorspace && space != Magick::GRAYColorspace)
                magick.colorSpace(Magick::sRGBColorspace);
        } catch (const Magick::Exception& e) {
            result.failure = std::string("packed image does not decode: ") + e.what();
            return result;
        }
        if (magick.columns() != width || magick.rows() != height) {
            result.failure = "packed image decodes to another size than its header says";
            return result;
        }
        const std::size_t count = std::size_t(width) * height;
        result.grey = magick.colorSpace() == Magick::GRAYColorspace;
        result.samples.resize(count * (result.grey ? 1 : 3));
        magick.write(0, 0, width, height, result.grey ? "R" : "RGB", Magick::ShortPixel, result.samples.data());
        return result;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vusk::CodecLibrary* vuskCodecLibrary() {
    static const MagickCodecs library;
    return &library;
}
