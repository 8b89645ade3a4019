// The decoder of the library's JPEG road: libjpeg's decode handed out in
// bands of rows to other cores while it goes on with the next.
#include <strings.h>
#include <tbb/concurrent_queue.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "io/JpegStream.h"

extern "C" {
#include <jpeglib.h>
}

#include "core/ThreadBudget.h"
#include "io/JpegErrorJump.h"
#include "io/JpegMarkers.h"

namespace vusk {

using namespace jpegfile;

namespace {

// Decoded bands waiting for or in their conversion, per thread: enough that
// the decoder rarely finds them all in flight, when it must wait for all.
constexpr int kDecoderBandsPerThread = 4;
// A picture of this many scans is refused, as other readers of the format
// refuse it: a few bytes a scan could keep the decoder busy for hours.
constexpr int kMostScans = 1024;

// For the decoder a warning (damaged data, an odd marker) spoils the picture
// as an error does: it is left to readers that report and repair.
void jumpOnWarning(j_common_ptr cinfo, int level) {
    if (level < 0) jumpBackFromJpeg(cinfo);
}

// The decoder's state, plain data for the same reason as the encoder's.
struct DecoderJob {
    jpeg_decompress_struct cinfo{};
    JpegErrorJump err{};
    jpeg_progress_mgr progress{};
    std::FILE* file = nullptr;
};

void refuseEndlessScans(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number >= kMostScans) jumpBackFromJpeg(cinfo);
}

// The data of the APP2 ICC markers, joined in the order of the file.
std::string iccProfileOf(const jpeg_decompress_struct& d) {
    std::string profile;
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
        if (m->marker != kIccMarker || m->data_length <= kIccHeader) continue;
        const char* data = reinterpret_cast<const char*>(m->data);
        if (strncasecmp(data, kIccTag, sizeof kIccTag - 1) != 0 || data[sizeof kIccTag - 1] != '\0') continue;
        profile.append(data + kIccHeader, m->data_length - kIccHeader);
    }
    return profile;
}

// The decoded bands' buffers: at most `most` of them, made when first
// needed (not cleared: every byte is decoded before it is read) and reused
// once their band is converted.
class DecoderBands {
public:
    DecoderBands(std::size_t bandBytes, std::size_t most) : bandBytes_(bandBytes), most_(most) {}

    // A free buffer; when all are in flight, the calling thread helps with
    // the conversions until they are back, so the decoder never waits on
    // workers that may not come.
    std::uint8_t* take(tbb::task_group& tasks) {
        std::uint8_t* buffer = nullptr;
        if (spare_.try_pop(buffer)) return buffer;
        if (buffers_.size() < most_) {
            buffers_.emplace_back(new std::uint8_t[bandBytes_]);
            return buffers_.back().get();
        }
        tasks.wait();
        spare_.try_pop(buffer);
        return buffer;
    }
    void giveBack(std::uint8_t* buffer) { spare_.push(buffer); }

private:
    const std::size_t bandBytes_, most_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
    tbb::concurrent_queue<std::uint8_t*> spare_;
};

// What the decoding loop calls and fills, owned outside it: a jump out of
// libjpeg must skip no destructor.
struct DecodeCalls {
    int bandRows;
    int threads;
    const std::function<bool(const JpegPicture&)>* start;
    const std::function<void(int, int, const std::uint8_t*)>* band;
    tbb::task_group* tasks;
    std::unique_ptr<DecoderBands>* buffers;
    JpegPicture* picture;
    std::vector<JSAMPROW>* rows;
};

bool decodeBands(DecoderJob& job, const DecodeCalls& calls) {
    jpeg_decompress_struct& d = job.cinfo;
    d.err = jpegErrorJump(job.err, false, jumpOnWarning);
    if (setjmp(job.err.jump)) return false;
    jpeg_create_decompress(&d);
    job.progress.progress_monitor = refuseEndlessScans;
    d.progress = &job.progress;
    jpeg_stdio_src(&d, job.file);
    jpeg_save_markers(&d, kIccMarker, 0xFFFF);
    jpeg_read_header(&d, TRUE);
    const bool grey = d.jpeg_color_space == JCS_GRAYSCALE && d.num_components == 1;
    const bool colour = (d.jpeg_color_space == JCS_YCbCr || d.jpeg_color_space == JCS_RGB) && d.num_components == 3;
    if (d.data_precision != 8 || !(grey || colour) || d.out_color_space != (grey ? JCS_GRAYSCALE : JCS_RGB))
        return false;

    JpegPicture& picture = *calls.picture;
    picture.width = static_cast<int>(d.image_width);
    picture.height = static_cast<int>(d.image_height);
    picture.grey = grey;
    picture.iccProfile = iccProfileOf(d);
    if (picture.width <= 0 || picture.height <= 0 || !(*calls.start)(picture)) return false;

    jpeg_start_decompress(&d);
    if (d.output_components != (grey ? 1 : 3) || d.output_width != d.image_width || d.output_height != d.image_height)
        return false;
    const std::size_t stride = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(d.output_components);
    *calls.buffers = std::make_unique<DecoderBands>(stride * static_cast<std::size_t>(calls.bandRows),
                                                    static_cast<std::size_t>(calls.threads * kDecoderBandsPerThread));
    std::vector<JSAMPROW>& rows = *calls.rows;
    rows.resize(static_cast<std::size_t>(calls.bandRows));
    for (int y0 = 0; y0 < picture.height; y0 += calls.bandRows) {
        const int y1 = std::min(picture.height, y0 + calls.bandRows);
        std::uint8_t* buffer = (*calls.buffers)->take(*calls.tasks);
        for (int i = 0; i < y1 - y0; ++i)
            rows[static_cast<std::size_t>(i)] = buffer + static_cast<std::size_t>(i) * stride;
        while (static_cast<int>(d.output_scanline) < y1) {
            const int at = static_cast<int>(d.output_scanline) - y0;
            jpeg_read_scanlines(&d, rows.data() + at, static_cast<JDIMENSION>(y1 - y0 - at));
        }
        if (calls.threads == 1) {
            // No other thread: the band is handed out here, in order, before the next is decoded.
            (*calls.band)(y0, y1, buffer);
            (*calls.buffers)->giveBack(buffer);
            continue;
        }
        calls.tasks->run([&calls, y0, y1, buffer] {
            (*calls.band)(y0, y1, buffer);
            (*calls.buffers)->giveBack(buffer);
        });
    }
    jpeg_finish_decompress(&d);
    return true;
}

}  // namespace

bool readJpegBands(const std::string& path, int bandRows, int threads,
                   const std::function<bool(const JpegPicture&)>& start,
                   const std::function<void(int y0, int y1, const std::uint8_t* samples)>& band) {
    if (bandRows <= 0) return false;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    return file && readJpegBands(file.get(), bandRows, threads, start, band);
}

bool readJpegBands(std::FILE* file, int bandRows, int threads, const std::function<bool(const JpegPicture&)>& start,
                   const std::function<void(int y0, int y1, const std::uint8_t* samples)>& band) {
    if (bandRows <= 0 || !file) return false;
    DecoderJob job;
    job.file = file;
    std::unique_ptr<DecoderBands> buffers;
    tbb::task_group tasks;
    const int workers = arenaThreads(threads);
    JpegPicture picture;
    std::vector<JSAMPROW> rows;
    const DecodeCalls calls{bandRows, workers, &start, &band, &tasks, &buffers, &picture, &rows};
    bool decoded = false;
    tbb::task_arena arena(workers);
    arena.execute([&] {
        try {
            decoded = decodeBands(job, calls);
        } catch (...) {
            decoded = false;
        }
        // The bands still converting use the buffers.
        try {
            tasks.wait();
        } catch (...) {
            decoded = false;
        }
    });
    jpeg_destroy_decompress(&job.cinfo);
    return decoded;
}

std::optional<JpegPicture> readJpegHeader(const std::string& path) {
    std::optional<JpegPicture> header;
    readJpegBands(
        path, 1, 1,
        [&header](const JpegPicture& picture) {
            header = picture;
            return false;
        },
        [](int, int, const std::uint8_t*) {});
    return header;
}

}  // namespace vusk
