// The codec module's reading: a file or bytes decoded by ImageMagick into the
// working picture, upright and in TolvaRGB, with a failure said in the user's
// words, and a packed JPEG unpacked.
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
#include "MagickParts.h"

namespace vusk::magick {

using namespace codecbands;
using Magick::PixelPacket;

namespace {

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
    const std::shared_ptr<const DecodedSampleTransform> transform =
        magick::decodedToWorkingTransform(own.data(), own.length(), path);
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

}  // namespace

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

namespace {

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

// The decode of path by coder into image, with the decoder's damage or
// warning; false, with the result's code and reason, when it gave no image.
bool decodeFile(Magick::Image& image, const std::string& path, const std::string& coder, std::string& damage,
                std::string& warning, CodecDecoded& result) {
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
            return false;
        }
    } catch (const std::exception& e) {
        LogFileNote(LogMessageType::Error, e.what());
        result.failureReason = e.what();
        result.code = READ_FAILED;
        return false;
    }
    return true;
}

// An image without pixels cannot be scaled or converted either; a decoder
// that stopped early is the usual cause. A decoder that refuses a picture
// beyond the limits (PNG's) gives none and says only that.
void refuseEmptyPicture(const std::string& path, const std::string& coder, const std::string& damage,
                        const std::string& warning, CodecDecoded& result) {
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
}

// The image scaled to the requested size (none: as it is); false for a
// request that leaves no pixel.
bool scaleToRequest(Magick::Image& image, _Size<int> size, int w0, int h0) {
    if (size.width == 0 && size.height == 0) return true;
    const _Size<int> target = requestedImageSize(size, w0, h0);
    if (target.width <= 0 || target.height <= 0) return false;
    if (target.width != w0 || target.height != h0) {
        Magick::Geometry geometry(static_cast<std::size_t>(target.width), static_cast<std::size_t>(target.height));
        geometry.aspect(true);
        image.scale(geometry);
    }
    return true;
}

// The decoded image as the working picture: at the requested size, upright,
// its samples in TolvaRGB.
void takePicture(Magick::Image& image, const std::string& path, const std::string& coder, _Size<int> size,
                 std::shared_ptr<ImageMetadata> metadata, const std::string& damage, const std::string& warning,
                 CodecDecoded& result) {
    const int w0 = sideOf(image.columns()), h0 = sideOf(image.rows());
    if (w0 <= 0 || h0 <= 0) {
        refuseEmptyPicture(path, coder, damage, warning, result);
        return;
    }
    if (!scaleToRequest(image, size, w0, h0)) {
        result.code = INVALID_SIZE;
        return;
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
    auto data = magick::newImage(outSize, TOLVA_RGB);
    if (grey) {
        copyGreySamples(image, *data);
    } else if (!convertColourSamples(image, path, *data)) {
        // The buffer holds no pixels worth handing out.
        VUSK_GUARD("Can't convert the image into the working profile");
        result.code = UNKNOWN_ERROR;
        return;
    }
    result.code = OK;
    result.data = std::move(data);
    result.metadata = std::move(metadata);
    result.damage = damage;
}

CodecDecoded readWithMonitor(const std::string& path, const std::string& coder, _Size<int> size,
                             std::shared_ptr<ImageMetadata> metadata, StopMonitor* monitor) {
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
    if (!decodeFile(image, path, coder, damage, warning, result)) return result;
    try {
        takePicture(image, path, coder, size, std::move(metadata), damage, warning, result);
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

}  // namespace

CodecDecoded readFile(const std::string& path, const std::string& coder, _Size<int> size,
                      std::shared_ptr<ImageMetadata> metadata, const ImageProcessingStatus* stop) {
    StopMonitor monitor(stop);
    CodecDecoded result = readWithMonitor(path, coder, size, std::move(metadata), stop ? &monitor : nullptr);
    // A coder told to stop leaves its loop with what it has, which may look
    // like a clean picture or like damage: neither is handed out.
    if (monitor.stopped()) return CodecDecoded{CANCELLED, nullptr, nullptr, {}, {}};
    return result;
}

CodecDecoded readBytes(const void* data, std::size_t length, const std::string& coder) {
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
    auto pixels = magick::newImage(size, SRGB);
    copyMagickSamples(image, *pixels);
    result.data = std::move(pixels);
    result.code = OK;
    return result;
}

CodecPackedJpeg unpackJpeg(const unsigned char* jpeg, std::size_t bytes, std::uint32_t width, std::uint32_t height) {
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

}  // namespace vusk::magick
