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
#include "io/JpegErrorJump.h"
#include "io/JpegMarkers.h"
#include "io/JpegForwardTransform.h"
#include "io/JpegScanCoder.h"

namespace vusk {

using namespace jpegfile;

namespace {

// One band being filled, one waiting, one being encoded: the filling side
// stays ahead of the encoder without holding more of the picture.
constexpr int kEncoderBands = 3;

// The encoder's warnings are printed; the file is still written.
void logWarning(j_common_ptr cinfo, int level) {
    if (level >= 0 || cinfo->err->num_warnings++ > 0) return;
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    LogConsoleLine(LogMessageType::Warning, message);
}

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
    JpegErrorJump err{};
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
    c.err = jpegErrorJump(job.err, false, logWarning);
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

}  // namespace vusk
