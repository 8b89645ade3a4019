#include "io/JpegStream.h"

#include <tbb/blocked_range.h>
#include <tbb/concurrent_queue.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <strings.h>
#include <thread>
#include <vector>

extern "C" {
// The internal interface too: the scan's coding is replaced by one on all cores.
#define JPEG_INTERNALS
#include <jpeglib.h>
#include <jerror.h>

// libjpeg's own builder of Huffman tables from symbol counts, exported by the
// library but declared only in its private headers.
void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);
}

#include "core/MemoryManager.h"
#include "core/ThreadBudget.h"
#include "frame/Log.h"
#include "io/JpegForwardTransform.h"
#include "io/JpegScanCoder.h"

namespace vusk {

namespace {

// One band being filled, one waiting, one being encoded: the filling side
// stays ahead of the encoder without holding more of the picture.
constexpr int kEncoderBands = 3;
// Decoded bands waiting for or in their conversion, per thread: enough that
// the decoder rarely finds them all in flight, when it must wait for all.
constexpr int kDecoderBandsPerThread = 4;
// A picture of this many scans is refused, as other readers of the format
// refuse it: a few bytes a scan could keep the decoder busy for hours.
constexpr int kMostScans = 1024;
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr char kIccTag[] = "ICC_PROFILE";  // and a zero byte, a sequence number and a count
constexpr std::size_t kIccHeader = sizeof kIccTag + 2;
// The data of one ICC marker: 65535 bytes less the length field and the header.
constexpr std::size_t kIccChunk = 65535 - 2 - kIccHeader;

// Fatal libjpeg errors jump back into the operation that is running.
struct ErrorState {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorState*>(cinfo->err)->jump, 1); }

// For the decoder a warning (damaged data, an odd marker) spoils the picture
// as an error does: it is left to readers that report and repair.
void jumpOnWarning(j_common_ptr cinfo, int level) {
    if (level < 0) jumpOnError(cinfo);
}

// The encoder's warnings are printed; the file is still written.
void logWarning(j_common_ptr cinfo, int level) {
    if (level >= 0 || cinfo->err->num_warnings++ > 0) return;
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    LogConsoleLine(LogMessageType::Warning, message);
}

jpeg_error_mgr* errorManager(ErrorState& state, void (*emit)(j_common_ptr, int)) {
    jpeg_std_error(&state.pub);
    state.pub.error_exit = jumpOnError;
    state.pub.emit_message = emit;
    return &state.pub;
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The bands between the filling side and the encoder, each in the buffer of
// its number modulo kEncoderBands. Either side may stop the other.
class EncoderBands {
public:
    EncoderBands(std::size_t bandBytes) {
        for (auto& b : buffers_) b.reset(new std::uint8_t[bandBytes]);
    }

    // The buffer for band b once the encoder is done with its previous
    // content; null when the write has stopped.
    std::uint8_t* bufferToFill(int b) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || b - encoded_ < kEncoderBands; });
        return stopped_ ? nullptr : buffers_[static_cast<std::size_t>(b % kEncoderBands)].get();
    }
    void filled() { advance(filled_); }

    // Band b once it is filled; null when the write has stopped.
    const std::uint8_t* bandToEncode(int b) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || b < filled_; });
        return stopped_ ? nullptr : buffers_[static_cast<std::size_t>(b % kEncoderBands)].get();
    }
    void encoded() { advance(encoded_); }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    void advance(int& count) {
        {
            std::lock_guard lock(mutex_);
            ++count;
        }
        changed_.notify_all();
    }

    std::unique_ptr<std::uint8_t[]> buffers_[kEncoderBands];
    std::mutex mutex_;
    std::condition_variable changed_;
    int filled_ = 0, encoded_ = 0;
    bool stopped_ = false;
};

// libjpeg keeps every coefficient of the picture for its second pass when it
// makes Huffman tables for the picture: two bytes a sample, 144 MB for 24
// megapixels at full chroma. Its own manager takes that from malloc, fresh
// pages on every write; these arrays take it from the pool instead, where the
// pages of a full-size image freed before the write wait mapped.
struct PooledCoefficients {
    struct Array {
        JDIMENSION blocksPerRow = 0, rows = 0;
        bool preZero = false;
        JBLOCKARRAY rowPointers = nullptr;  // libjpeg's own small memory, freed with the picture
    };
    Array arrays[MAX_COMPONENTS];
    int count = 0;
    unsigned char* block = nullptr;  // the pool's, given back after the compressor is destroyed
    void (*realizeOthers)(j_common_ptr) = nullptr;
    jvirt_barray_ptr (*requestOther)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION) = nullptr;
    JBLOCKARRAY (*accessOther)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;

    static PooledCoefficients& of(j_common_ptr cinfo) { return *static_cast<PooledCoefficients*>(cinfo->client_data); }
    Array* find(jvirt_barray_ptr handle) {
        for (int i = 0; i < count; ++i)
            if (handle == reinterpret_cast<jvirt_barray_ptr>(&arrays[i])) return &arrays[i];
        return nullptr;
    }
};

jvirt_barray_ptr requestPooledArray(j_common_ptr cinfo, int poolId, boolean preZero, JDIMENSION blocksPerRow,
                                    JDIMENSION rows, JDIMENSION maxAccess) {
    PooledCoefficients& p = PooledCoefficients::of(cinfo);
    if (poolId != JPOOL_IMAGE || p.count == MAX_COMPONENTS)
        return p.requestOther(cinfo, poolId, preZero, blocksPerRow, rows, maxAccess);
    PooledCoefficients::Array& a = p.arrays[p.count++];
    a.blocksPerRow = blocksPerRow;
    a.rows = rows;
    a.preZero = preZero != FALSE;
    return reinterpret_cast<jvirt_barray_ptr>(&a);
}

void realizePooledArrays(j_common_ptr cinfo) {
    PooledCoefficients& p = PooledCoefficients::of(cinfo);
    p.realizeOthers(cinfo);
    if (p.count == 0 || p.block) return;
    std::uint64_t bytes = 0;
    for (int i = 0; i < p.count; ++i)
        bytes += std::uint64_t{p.arrays[i].blocksPerRow} * p.arrays[i].rows * sizeof(JBLOCK);
    bool refused = false;
    try {
        p.block = MemoryManager::instance()->allocateInIdleBlock(bytes);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    // Outside the handler: a jump out of it would leave the exception alive.
    if (refused) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    auto* at = reinterpret_cast<JBLOCK*>(p.block);
    for (int i = 0; i < p.count; ++i) {
        PooledCoefficients::Array& a = p.arrays[i];
        a.rowPointers = static_cast<JBLOCKARRAY>(
            (*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, std::max<JDIMENSION>(a.rows, 1) * sizeof(JBLOCKROW)));
        const std::size_t rowBlocks = a.blocksPerRow;
        if (a.preZero) std::memset(at, 0, rowBlocks * a.rows * sizeof(JBLOCK));
        for (JDIMENSION r = 0; r < a.rows; ++r, at += rowBlocks) a.rowPointers[r] = at;
    }
}

JBLOCKARRAY accessPooledArray(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION startRow, JDIMENSION rows,
                              boolean writable) {
    PooledCoefficients& p = PooledCoefficients::of(cinfo);
    PooledCoefficients::Array* a = p.find(handle);
    if (!a) return p.accessOther(cinfo, handle, startRow, rows, writable);
    if (!a->rowPointers) ERREXIT(cinfo, JERR_VIRTUAL_BUG);
    if (startRow > a->rows || rows > a->rows - startRow) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return a->rowPointers + startRow;
}

// Hands the compressor's whole-picture coefficient arrays to the pool.
void poolCoefficients(j_compress_ptr cinfo, PooledCoefficients& pool) {
    cinfo->client_data = &pool;
    jpeg_memory_mgr& mem = *cinfo->mem;
    pool.realizeOthers = mem.realize_virt_arrays;
    pool.requestOther = mem.request_virt_barray;
    pool.accessOther = mem.access_virt_barray;
    mem.realize_virt_arrays = realizePooledArrays;
    mem.request_virt_barray = requestPooledArray;
    mem.access_virt_barray = accessPooledArray;
}

static_assert(sizeof(JBLOCK) == sizeof(JpegBlock) && sizeof(JCOEF) == sizeof(std::int16_t));

// Blocks of this many across are one piece of the parallel transform.
constexpr int kTransformPieceBlocks = 32;
// Rows of blocks of this many are one piece of the parallel coding.
constexpr int kScanPieceRows = 8;

// Takes the place of libjpeg's Huffman coder in its pass over the blocks:
// the scan is coded beforehand, and written where libjpeg would finish it.
struct JoinedScanWriter {
    jpeg_entropy_encoder pub;  // first: libjpeg sees only this
    const std::vector<JpegScanPiece>* scan = nullptr;
};

void startNoPass(j_compress_ptr, boolean) {}
boolean codeNoUnit(j_compress_ptr, JBLOCKROW*) { return TRUE; }
boolean passNoRows(j_compress_ptr, JSAMPIMAGE) { return TRUE; }

void writeJoinedScan(j_compress_ptr cinfo) {
    jpeg_destination_mgr& dest = *cinfo->dest;
    for (const JpegScanPiece& piece : *reinterpret_cast<JoinedScanWriter*>(cinfo->entropy)->scan) {
        const std::vector<std::uint8_t>& bytes = piece.bytes;
        for (std::size_t at = 0; at < bytes.size();) {
            if (dest.free_in_buffer == 0 && !(*dest.empty_output_buffer)(cinfo)) ERREXIT(cinfo, JERR_CANT_SUSPEND);
            const std::size_t n = std::min(bytes.size() - at, dest.free_in_buffer);
            std::memcpy(dest.next_output_byte, bytes.data() + at, n);
            dest.next_output_byte += n;
            dest.free_in_buffer -= n;
            at += n;
        }
    }
}

// The transform of the bands on all cores, owned outside the encoder's
// setjmp for the same reason as the rest of its state.
struct BandTransform {
    BandTransform(int threads, int scanThreads, std::size_t stride)
        : arena(threads), scanArena(scanThreads), carry(stride * kJpegBlockSize) {}

    // An arena of the encoder's own: its thread always takes part, so the
    // transform needs no other thread to finish.
    tbb::task_arena arena;
    // The coding of the whole scan at the end, one pass over every block.
    tbb::task_arena scanArena;
    // Rows of the next row of blocks that an earlier band brought.
    std::vector<std::uint8_t> carry;
    tbb::enumerable_thread_specific<JpegSymbolCounts> counts;
    JpegSymbolCounts firstBlocks;  // the first block of each piece, predicted from outside it
    std::optional<JpegQuantiser> luma, chroma;
    JBLOCKARRAY planes[3] = {};
    std::vector<JpegScanPiece> pieces;
    JoinedScanWriter writer{};
    int nextBlockRow = 0;
    bool countSymbols = false;
};

// The threads the transform of bands of bandRows rows of a picture width
// pixels wide wakes: one for each kJpegBlocksPerThread blocks of a band (a
// few hundred microseconds of work), as the bands come one after another
// with the encoder's waits between them; a thumbnail is transformed on the
// encoder's thread alone. The bands come from at most kStreamedStackThreads
// threads, whose work on a band is about twice the transform's: as many
// threads keep the transform ahead of them, and more would spin between
// the bands.
constexpr std::size_t kJpegBlocksPerThread = 768;
// The threads of the scan's coding, one pass over all the picture's blocks:
// one for each kJpegBlocksPerScanThread of them.
constexpr std::size_t kJpegBlocksPerScanThread = 4096;
std::size_t blocksAlong(int n) { return static_cast<std::size_t>((n + kJpegBlockSize - 1) / kJpegBlockSize); }
int transformThreads(int width, int bandRows) {
    return threadsForWork(blocksAlong(width) * blocksAlong(bandRows), kJpegBlocksPerThread, kStreamedStackThreads);
}
int scanThreads(int width, int height) {
    return threadsForWork(blocksAlong(width) * blocksAlong(height), kJpegBlocksPerScanThread, 1 << 16);
}

// Whether the band transform computes what libjpeg would for these settings.
bool transformsAsLibjpeg(const JpegEncoding& e) { return e.transformOnAllCores && e.fullChroma && !e.fastDct; }

// Everything the encoder thread touches between setjmp and a longjmp is
// plain data here, so the jump skips no destructor.
struct EncoderJob {
    jpeg_compress_struct cinfo{};
    ErrorState err{};
    PooledCoefficients coefficients{};
    std::FILE* file = nullptr;
    const JpegEncoding* encoding = nullptr;
    EncoderBands* bands = nullptr;
    int width = 0, height = 0, bandRows = 0;
    JSAMPROW* rows = nullptr;
    BandTransform* transform = nullptr;  // null: libjpeg transforms the rows itself
};

// The ICC profile in markers of at most kIccChunk bytes of data, each
// numbered from 1 with the count of markers beside it.
void writeIccMarkers(j_compress_ptr cinfo, const std::uint8_t* profile, std::size_t size, JOCTET* marker) {
    std::memcpy(marker, kIccTag, sizeof kIccTag);
    // The count as other writers of the format put it, also for a profile
    // that is a whole number of markers long, so their files are matched.
    const std::size_t count = size / kIccChunk + 1;
    for (std::size_t at = 0; at < size; at += kIccChunk) {
        const std::size_t n = std::min(kIccChunk, size - at);
        marker[sizeof kIccTag] = static_cast<JOCTET>(at / kIccChunk + 1);
        marker[sizeof kIccTag + 1] = static_cast<JOCTET>(count);
        std::memcpy(marker + kIccHeader, profile + at, n);
        jpeg_write_marker(cinfo, kIccMarker, marker, static_cast<unsigned>(kIccHeader + n));
    }
}

// The quantised blocks of the rows of blocks that rows [y0, y1) complete,
// on all cores, with their symbol counts when the tables are made for the
// picture; rows of a row of blocks still incomplete wait in the carry.
void transformBand(EncoderJob& job, const std::uint8_t* band, int y0, int y1) {
    BandTransform& t = *job.transform;
    const int width = job.width, height = job.height;
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    const int complete = y1 == height ? height : y1 / kJpegBlockSize * kJpegBlockSize;
    const int firstRow = t.nextBlockRow, endRow = (complete + kJpegBlockSize - 1) / kJpegBlockSize;
    const int across = (width + kJpegBlockSize - 1) / kJpegBlockSize;
    const int pieces = (across + kTransformPieceBlocks - 1) / kTransformPieceBlocks;
    const auto blocksOf = [&](int plane, int row) { return reinterpret_cast<JpegBlock*>(t.planes[plane][row]); };
    if (endRow > firstRow) {
        t.arena.execute([&] {
            const tbb::blocked_range<int> all(0, (endRow - firstRow) * pieces);
            tbb::parallel_for(all, [&](const tbb::blocked_range<int>& r) {
                JpegSymbolCounts& counts = t.counts.local();
                for (int i = r.begin(); i < r.end(); ++i) {
                    const int row = firstRow + i / pieces;
                    const int b0 = i % pieces * kTransformPieceBlocks;
                    const int b1 = std::min(across, b0 + kTransformPieceBlocks);
                    const std::uint8_t* rows[kJpegBlockSize];
                    for (int k = 0; k < kJpegBlockSize; ++k) {
                        // Rows past the bottom repeat the last one, as libjpeg pads.
                        const int y = std::min(row * kJpegBlockSize + k, height - 1);
                        const std::size_t inCarry = static_cast<std::size_t>(y - row * kJpegBlockSize);
                        rows[k] = y >= y0 ? band + static_cast<std::size_t>(y - y0) * stride
                                          : t.carry.data() + inCarry * stride;
                    }
                    transformJpegBlocks(rows, width, b0, b1, *t.luma, *t.chroma, blocksOf(0, row), blocksOf(1, row),
                                        blocksOf(2, row));
                    // A piece's first block is predicted from another piece's, which may not be
                    // done yet: it is counted after them.
                    if (!t.countSymbols) continue;
                    for (int plane = 0; plane < 3; ++plane)
                        countJpegSymbols(blocksOf(plane, row), b0 + 1, b1, plane == 0 ? 0 : 1, counts);
                }
            });
        });
        if (t.countSymbols)
            for (int row = firstRow; row < endRow; ++row)
                for (int plane = 0; plane < 3; ++plane) {
                    const JpegBlock* blocks = blocksOf(plane, row);
                    for (int b0 = 0; b0 < across; b0 += kTransformPieceBlocks) {
                        // The first block of a row is predicted from the row above's last.
                        const int previousDc = b0 > 0     ? blocks[b0 - 1][0]
                                               : row == 0 ? 0
                                                          : blocksOf(plane, row - 1)[across - 1][0];
                        countJpegSymbols(blocks[b0], previousDc, plane == 0 ? 0 : 1, t.firstBlocks);
                    }
                }
        t.nextBlockRow = endRow;
    }
    const int carryFrom = t.nextBlockRow * kJpegBlockSize;
    for (int y = std::max(y0, carryFrom); y < y1 && y1 < height; ++y)
        std::memcpy(t.carry.data() + static_cast<std::size_t>(y - carryFrom) * stride,
                    band + static_cast<std::size_t>(y - y0) * stride, stride);
}

// Starts libjpeg on coefficients that the band transform fills: the arrays
// of the picture's blocks, one per component, and the quantisers of their
// tables. The tables made for the picture are built from the transform's
// counts before the coding, so libjpeg makes one pass over the blocks
// instead of two.
void startCoefficientWrite(EncoderJob& job) {
    jpeg_compress_struct& c = job.cinfo;
    BandTransform& t = *job.transform;
    t.countSymbols = c.optimize_coding != FALSE;
    c.optimize_coding = FALSE;
    const auto across = static_cast<JDIMENSION>((job.width + kJpegBlockSize - 1) / kJpegBlockSize);
    const auto down = static_cast<JDIMENSION>((job.height + kJpegBlockSize - 1) / kJpegBlockSize);
    jvirt_barray_ptr arrays[3];
    for (auto& a : arrays)
        a = (*c.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, FALSE, across, down, down);
    jpeg_write_coefficients(&c, arrays);
    t.writer.pub = {startNoPass, codeNoUnit, writeJoinedScan};
    t.writer.scan = &t.pieces;
    c.entropy = &t.writer.pub;
    // The blocks are coded already: libjpeg's pass over them has nothing left to do.
    c.coef->compress_data = passNoRows;
    for (int plane = 0; plane < 3; ++plane)
        t.planes[plane] =
            (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), arrays[plane], 0, down, TRUE);
    // The colour space's defaults: one table for the luminance, one shared by both chroma components.
    t.luma.emplace(c.quant_tbl_ptrs[c.comp_info[0].quant_tbl_no]->quantval);
    t.chroma.emplace(c.quant_tbl_ptrs[c.comp_info[1].quant_tbl_no]->quantval);
}

// The Huffman tables libjpeg would make from the same blocks, and the scan
// coded with them on all cores.
void codeScan(EncoderJob& job) {
    jpeg_compress_struct& c = job.cinfo;
    BandTransform& t = *job.transform;
    if (t.countSymbols) {
        JpegSymbolCounts& total = t.firstBlocks;
        for (const JpegSymbolCounts& counts : t.counts) total.add(counts);
        for (int table = 0; table < JpegSymbolCounts::kTables; ++table) {
            jpeg_gen_optimal_table(&c, c.dc_huff_tbl_ptrs[table], total.dc[table]);
            jpeg_gen_optimal_table(&c, c.ac_huff_tbl_ptrs[table], total.ac[table]);
        }
    }
    const JpegHuffmanCode dc[2] = {{c.dc_huff_tbl_ptrs[0]->bits, c.dc_huff_tbl_ptrs[0]->huffval},
                                   {c.dc_huff_tbl_ptrs[1]->bits, c.dc_huff_tbl_ptrs[1]->huffval}};
    const JpegHuffmanCode ac[2] = {{c.ac_huff_tbl_ptrs[0]->bits, c.ac_huff_tbl_ptrs[0]->huffval},
                                   {c.ac_huff_tbl_ptrs[1]->bits, c.ac_huff_tbl_ptrs[1]->huffval}};
    const JpegScanCodes codes{{&dc[0], &dc[1], &dc[1]}, {&ac[0], &ac[1], &ac[1]}};
    const int across = (job.width + kJpegBlockSize - 1) / kJpegBlockSize;
    const int down = (job.height + kJpegBlockSize - 1) / kJpegBlockSize;
    JpegBlock* const* const planes[3] = {reinterpret_cast<JpegBlock* const*>(t.planes[0]),
                                         reinterpret_cast<JpegBlock* const*>(t.planes[1]),
                                         reinterpret_cast<JpegBlock* const*>(t.planes[2])};
    t.pieces.resize(static_cast<std::size_t>((down + kScanPieceRows - 1) / kScanPieceRows));
    t.scanArena.execute([&] {
        tbb::parallel_for(std::size_t{0}, t.pieces.size(), [&](std::size_t i) {
            const int first = static_cast<int>(i) * kScanPieceRows;
            t.pieces[i] = codeJpegRows(planes, across, first, std::min(down, first + kScanPieceRows), codes);
        });
    });
    t.scanArena.execute([&] { joinJpegScan(t.pieces); });
}

// Encodes the bands as they come. True when the file is complete; false when
// the filling side stopped or libjpeg failed.
bool encodeBands(EncoderJob& job, JOCTET* marker) {
    jpeg_compress_struct& c = job.cinfo;
    c.err = errorManager(job.err, logWarning);
    if (setjmp(job.err.jump)) return false;
    jpeg_create_compress(&c);
    poolCoefficients(&c, job.coefficients);
    jpeg_stdio_dest(&c, job.file);
    c.image_width = static_cast<JDIMENSION>(job.width);
    c.image_height = static_cast<JDIMENSION>(job.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    const JpegEncoding& e = *job.encoding;
    if (e.writeDensity) {
        c.write_JFIF_header = TRUE;
        c.X_density = e.xDensity;
        c.Y_density = e.yDensity;
        c.density_unit = e.densityUnit;
    }
    c.optimize_coding = e.optimizeCoding ? TRUE : FALSE;
    jpeg_set_quality(&c, e.quality, TRUE);
    if (e.fastDct) c.dct_method = JDCT_IFAST;
    if (e.fullChroma)
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (job.transform)
        startCoefficientWrite(job);
    else
        jpeg_start_compress(&c, TRUE);
    if (e.iccSize > 0) writeIccMarkers(&c, static_cast<const std::uint8_t*>(e.iccProfile), e.iccSize, marker);

    const std::size_t stride = static_cast<std::size_t>(job.width) * 3;
    for (int b = 0, y0 = 0; y0 < job.height; ++b, y0 += job.bandRows) {
        const std::uint8_t* band = job.bands->bandToEncode(b);
        if (!band) {
            jpeg_abort_compress(&c);
            return false;
        }
        const int n = std::min(job.bandRows, job.height - y0);
        if (job.transform) {
            transformBand(job, band, y0, y0 + n);
            job.bands->encoded();
            continue;
        }
        for (int i = 0; i < n; ++i) job.rows[i] = const_cast<JSAMPROW>(band + static_cast<std::size_t>(i) * stride);
        for (int done = 0; done < n;)
            done += static_cast<int>(jpeg_write_scanlines(&c, job.rows + done, static_cast<JDIMENSION>(n - done)));
        job.bands->encoded();
    }
    if (job.transform) codeScan(job);
    jpeg_finish_compress(&c);
    return true;
}

// The decoder's state, plain data for the same reason as the encoder's.
struct DecoderJob {
    jpeg_decompress_struct cinfo{};
    ErrorState err{};
    jpeg_progress_mgr progress{};
    std::FILE* file = nullptr;
};

void refuseEndlessScans(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number >= kMostScans) jumpOnError(cinfo);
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
    d.err = errorManager(job.err, jumpOnWarning);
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

JpegWriteOutcome writeJpegRgb(const std::string& path, int width, int height, int bandRows,
                              const JpegEncoding& encoding, const JpegRowFill& fill) {
    if (width <= 0 || height <= 0 || bandRows <= 0 || encoding.quality < 1 || encoding.quality > 100)
        return JpegWriteOutcome::Failed;
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) return JpegWriteOutcome::NotOpened;

    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    EncoderBands bands(stride * static_cast<std::size_t>(bandRows));
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(bandRows));
    std::vector<JOCTET> marker(encoding.iccSize > 0 ? kIccHeader + kIccChunk : 0);
    EncoderJob job;
    job.file = file.get();
    job.encoding = &encoding;
    job.bands = &bands;
    job.width = width;
    job.height = height;
    job.bandRows = bandRows;
    job.rows = rows.data();
    std::optional<BandTransform> transform;
    if (transformsAsLibjpeg(encoding))
        job.transform = &transform.emplace(transformThreads(width, bandRows), scanThreads(width, height), stride);

    bool complete = false;
    std::exception_ptr encoderFailure;
    std::thread encoder([&] {
        try {
            complete = encodeBands(job, marker.data());
        } catch (...) {
            // A callee's exception (the pool, the band hand-over) reaches the caller.
            complete = false;
            encoderFailure = std::current_exception();
        }
        // The filling side stops at its next band instead of waiting for ever.
        bands.stop();
        jpeg_destroy_compress(&job.cinfo);
        if (job.coefficients.block) MemoryManager::instance()->free(job.coefficients.block);
    });
    bool refused = false;
    try {
        for (int b = 0, y0 = 0; y0 < height && !refused; ++b, y0 += bandRows) {
            std::uint8_t* buffer = bands.bufferToFill(b);
            if (!buffer) break;
            refused = !fill(y0, std::min(height, y0 + bandRows), buffer);
            if (refused)
                bands.stop();
            else
                bands.filled();
        }
    } catch (...) {
        bands.stop();
        encoder.join();
        throw;
    }
    encoder.join();
    if (encoderFailure) std::rethrow_exception(encoderFailure);
    if (refused) return JpegWriteOutcome::Stopped;
    // The last bytes reach the file only when it is closed.
    const bool closed = std::fclose(file.release()) == 0;
    return complete && closed ? JpegWriteOutcome::Written : JpegWriteOutcome::Failed;
}

bool readJpegBands(const std::string& path, int bandRows, int threads,
                   const std::function<bool(const JpegPicture&)>& start,
                   const std::function<void(int y0, int y1, const std::uint8_t* samples)>& band) {
    if (bandRows <= 0) return false;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    DecoderJob job;
    job.file = file.get();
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

bool startsAsJpeg(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    unsigned char head[3] = {};
    return file && std::fread(head, 1, sizeof head, file.get()) == sizeof head && head[0] == 0xFF && head[1] == 0xD8 &&
           head[2] == 0xFF;
}

bool jpegCarriesNoMetadata(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    unsigned char head[4] = {};
    if (std::fread(head, 1, 2, file.get()) != 2 || head[0] != 0xFF || head[1] != 0xD8) return false;
    long at = 2;
    bool sawProfile = false;
    for (;;) {
        if (std::fread(head, 1, 2, file.get()) != 2 || head[0] != 0xFF) return false;
        const unsigned marker = head[1];
        if (marker == 0xDA) return true;  // start of scan: every segment before it was seen
        // Markers without a length (or fill bytes) do not belong before the
        // first scan; APP1 holds EXIF or XMP, APP13 IPTC.
        if (marker == 0x00 || marker == 0x01 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD9) ||
            marker == 0xE1 || marker == 0xED)
            return false;
        if (std::fread(head, 1, 2, file.get()) != 2) return false;
        const long length = (static_cast<long>(head[0]) << 8) | head[1];
        if (length < 2 || at + 2 + length > size) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // A frame header too short for its size fields is left to the
        // metadata reader, which warns about it, and so is an APP2 segment
        // too short to name its data.
        if (frame && length < 8) return false;
        if (marker == kIccMarker) {
            // The ICC profile's header: name, chunk number and count, and the
            // profile's own size in its first four bytes.
            unsigned char icc[kIccHeader + 4] = {};
            const std::size_t n = std::min<std::size_t>(sizeof icc, static_cast<std::size_t>(length - 2));
            if (n < sizeof kIccTag - 1 || std::fread(icc, 1, n, file.get()) != n) return false;
            if (std::memcmp(icc, kIccTag, sizeof kIccTag - 1) == 0) {
                // The metadata reader checks a profile's size against what
                // the segments hold, and a profile that fails the check fails
                // the whole read: only a whole profile in one segment, of at
                // least an ICC header's size, is taken as certain to pass.
                constexpr long kIccHeaderBytes = 128;
                const long body = length - 2 - static_cast<long>(kIccHeader);
                const unsigned char* sized = icc + kIccHeader;
                const long stated = n < sizeof icc
                                        ? -1
                                        : (static_cast<long>(sized[0]) << 24 | static_cast<long>(sized[1]) << 16 |
                                           static_cast<long>(sized[2]) << 8 | static_cast<long>(sized[3]));
                const unsigned char* chunk = icc + sizeof kIccTag;  // after the tag's zero byte
                if (sawProfile || icc[sizeof kIccTag - 1] != 0 || chunk[0] != 1 || chunk[1] != 1 ||
                    body < kIccHeaderBytes || stated != body)
                    return false;
                sawProfile = true;
            }
        }
        at += 2 + length;
        if (std::fseek(file.get(), at, SEEK_SET) != 0) return false;
    }
}

}  // namespace vusk
