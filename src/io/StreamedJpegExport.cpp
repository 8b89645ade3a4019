#include "io/StreamedJpegExport.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "core/ThreadBudget.h"
#include "frame/Log.h"
#include "io/CodecBands.h"
#include "io/ExifReader.h"
#include "io/ImageMagickReader.h"
#include "io/JpegStream.h"
#include "io/SupportedFormats.h"
#include "io/WorkingJpegSamples.h"

namespace vusk {

namespace {

using namespace codecbands;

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

// Pixels of a band of the streamed export for each thread of its stack: the
// stack runs one band after another as the decoder gives them, and a worker
// woken for less spins between bands about as long as it works.
constexpr std::uint64_t kStreamedPixelsPerThread = 32768;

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

using InputFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Whether the full road would decode input with libjpeg as the stream does
// and export it through the direct sRGB JPEG write. The file is opened once,
// here: its head answers the questions (is it a JPEG, is it upright), and the
// decoder then reads the file from its start.
bool streamsAsTheFullRoad(const std::string& input, const ExportParameters& params, InputFile& file) {
    if (params.bitDepth == 16 || params.useColorProfileFile || params.colorProfile != SRGB ||
        !writesWhileConverting(params) || isRawImageFile(input))
        return false;
    // Only a file of its own is opened: not a pipe, which would wait for a writer.
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(input, error);
    if (error || bytes < kSmallestJpegFile) return false;
    file.reset(std::fopen(input.c_str(), "rb"));
    if (!file) return false;
    const JpegHead head = readJpegHead(file.get(), bytes);
    if (!startsAsJpeg(head)) return false;
    const std::shared_ptr<ImageMetadata> metadata = getMetadata(input, head);
    if (metadata && exifOrientation(*metadata) != 1) return false;
    return std::fseek(file.get(), 0, SEEK_SET) == 0;
}

// What a streamed export does with band b of the decoded picture, rows
// [y0, y1) of width pixels: the encoder's samples of those rows into rows.
using StreamedBand = std::function<bool(DecodedBands& bands, int b, int width, int y0, int y1, std::uint8_t* rows)>;

StreamedExport streamJpegExport(const std::string& input, const ExportParameters& params,
                                const std::function<void(_Size<int>)>& started, const StreamedBand& through) {
    InputFile file(nullptr, std::fclose);
    try {
        if (!streamsAsTheFullRoad(input, params, file)) return StreamedExport::NotTaken;
    } catch (const std::exception&) {
        // Whatever failed here, the full road meets and reports it.
        return StreamedExport::NotTaken;
    }
    DecodedBands bands(input);
    std::thread decoder([&] {
        bool clean = false;
        try {
            clean = readJpegBands(
                file.get(), kStreamedBandRows, 1, [&](const JpegPicture& picture) { return bands.start(picture); },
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
                tbb::task_arena threads(streamedStackThreads(width));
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

int streamedStackThreads(int width) {
    return threadsForWork(static_cast<std::uint64_t>(std::max(width, 1)) * kStreamedBandRows, kStreamedPixelsPerThread,
                          kStreamedStackThreads);
}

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

}  // namespace vusk
