#include "io/ImageMagickReader.h"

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
#include "core/ImageProcessingStatus.h"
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
        const std::uint64_t width = static_cast<std::uint64_t>(picture.width);
        const std::uint64_t height = static_cast<std::uint64_t>(picture.height);
        // The full read refuses what the codec library's limits refuse.
        if (width > std::min<std::uint64_t>(kMaxDecodedSide, codecResourceLimit(CodecResource::Width)) ||
            height > std::min<std::uint64_t>(kMaxDecodedSide, codecResourceLimit(CodecResource::Height)) ||
            width * height > std::min<std::uint64_t>(kMaxDecodedPixels, codecResourceLimit(CodecResource::Area)))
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
    const JpegWriteOutcome outcome = converters.execute([&] {
        return writeJpegRgb(params.path, image.width(), image.height(), kJpegWriteBandRows, *encoding,
                            [&](int y0, int y1, std::uint8_t* rows) {
                                return colorTransformIpp(image.row(y0), reinterpret_cast<PixelRGB<std::uint8_t>*>(rows),
                                                         TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB,
                                                         _Size<int>{image.width(), y1 - y0});
                            });
    });
    if (outcome == JpegWriteOutcome::Written) return true;
    if (outcome == JpegWriteOutcome::Stopped) {
        VUSK_GUARD("Can't convert the image into the output profile");
        return false;
    }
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
                    const bool done =
                        stack(span, static_cast<std::int64_t>(count)) && tbb::this_task_arena::isolate([&] {
                            return colorTransformIpp(span, rows + at, TOLVA_RGB, SRGB, IMAGE_DATA_TYPE_RGB,
                                                     _Size<int>{static_cast<int>(count), 1});
                        });
                    if (!done) ok = false;
                }
            };
            // A band of a few spans (a thumbnail's) is run on this thread:
            // waking the pool's workers would cost more than its work.
            if (total <= kSerialSpanPixels)
                run(tbb::blocked_range<std::size_t>(0, spans));
            else
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, spans), run);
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
            const void* profile = nullptr;
            const std::size_t profileSize = getEmbeddedColorProfile(profile, SRGB);
            if (const auto encoding = coderJpegEncoding(params, width, height, profile, profileSize)) {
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
                                       const std::function<void(_Size<int>)>& started, const WorkingBandStack& stack) {
    std::shared_ptr<ImageDataRGBf> band;
    return streamJpegExport(
        input, params, started, [&](DecodedBands& bands, int b, int width, int y0, int y1, std::uint8_t* rows) {
            const _Size<int> size{width, y1 - y0};
            if (!band || !(band->size() == size)) band = std::make_shared<ImageDataRGBf>(size, TOLVA_RGB);
            if (!bands.convert(b, *band)) return false;
            const std::shared_ptr<const ImageDataRGBf> result = stack(band);
            if (!result || !(result->size() == size) || result->colorProfileType() != TOLVA_RGB) return false;
            return colorTransformIpp(result->data(), reinterpret_cast<PixelRGB<std::uint8_t>*>(rows), TOLVA_RGB, SRGB,
                                     IMAGE_DATA_TYPE_RGB, size);
        });
}

StreamedExport writeStreamedJpegExport(const std::string& input, const ExportParameters& params,
                                       const std::function<void(_Size<int>)>& started, const WorkingSpanStack& stack) {
    return streamJpegExport(
        input, params, started, [&](DecodedBands& bands, int b, int width, int y0, int y1, std::uint8_t* rows) {
            return bands.runThrough(b, width, y1 - y0, stack, reinterpret_cast<PixelRGB<std::uint8_t>*>(rows));
        });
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
