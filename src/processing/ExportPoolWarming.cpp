#include "processing/ExportPoolWarming.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

#include "core/ImageData.h"
#include "core/MemoryManager.h"
#include "core/ThreadBudget.h"
#include "io/ImageMagickStart.h"
#include "io/JpegStream.h"
#include "processing/Effect.h"

namespace vusk {

namespace {

std::uint64_t resultImageBytes(_Size<int> size) {
    return std::uint64_t(size.width) * std::uint64_t(size.height) * sizeof(PixelRGB<float>);
}

// The size a JPEG's header gives, read without a word on the terminal (the
// reader reports what is wrong with the file); 0 x 0 for anything else.
_Size<int> storedJpegSize(const std::string& input) {
    // libjpeg reads the header: the codec library is not loaded for it.
    if (!startsAsJpeg(input)) return {0, 0};
    const std::optional<JpegPicture> header = readJpegHeader(input);
    return header ? _Size<int>{header->width, header->height} : _Size<int>{0, 0};
}

}  // namespace

std::uint64_t firstPoolBlockBytes(const Effect& effect, _Size<int> size) {
    if (const auto* names = dynamic_cast<const NamesFirstPoolBlock*>(&effect)) return names->firstPoolBlockBytes(size);
    if (effect.writesInPlace() || size.width <= 0 || size.height <= 0) return 0;
    return resultImageBytes(size);
}

std::uint64_t exportWriterBlockBytes(int format, int bits, _Size<int> size) {
    const auto blocks = [](int side) { return (std::uint64_t(side) + 15) / 16 * 16; };
    if (format == 1 && bits == 8) return blocks(size.width) * blocks(size.height) * 3 * 2;
    return std::uint64_t(size.width) * std::uint64_t(size.height) * kCodecCachePixelBytes;
}

void keepOnlyExportWriterBlock(int format, int bits, _Size<int> size) {
    MemoryManager::instance()->releaseIdleBlocksExceptOneHolding(exportWriterBlockBytes(format, bits, size));
}

ExportFirstBlock::ExportFirstBlock(std::shared_ptr<const Effect> lone, int format, int bits)
    : format_(format), bits_(bits), lone_(std::move(lone)) {}

std::uint64_t ExportFirstBlock::bytes(_Size<int> size) const {
    const std::uint64_t first = lone_ ? firstPoolBlockBytes(*lone_, size) : resultImageBytes(size);
    return std::max(first, exportWriterBlockBytes(format_, bits_, size));
}

void keepPoolBlockForRun(std::uint64_t firstBytes) {
    MemoryManager& pool = *MemoryManager::instance();
    pool.releaseIdleBlocksExceptOneFor(firstBytes);
    try {
        pool.free(pool.allocate(firstBytes));
    } catch (const std::bad_alloc&) {
        // No room to hold it ahead: the run maps its own.
    }
}

WarmExportFirstBlock::WarmExportFirstBlock(const std::string& input, const ExportFirstBlock& first)
    : block_(std::async(std::launch::async, [input, &first]() -> unsigned char* {
          const _Size<int> size = storedJpegSize(input);
          const std::uint64_t pixels = std::uint64_t(size.width) * std::uint64_t(size.height);
          if (pixels == 0 || pixels > kLargestWarmed) return nullptr;
          const std::uint64_t bytes = first.bytes(size);
          if (bytes == 0) return nullptr;
          unsigned char* block = MemoryManager::instance()->allocate(bytes);
          constexpr std::size_t kPage = 4096;
          // A few threads map the block well before the decoder is done;
          // more map it sooner but take more processor time for each page
          // (a tenth to a fifth more on fifteen threads than on four).
          tbb::task_arena(arenaThreads(kWarmingThreads)).execute([&] {
              tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bytes / kPage + 1, 256),
                                [&](const tbb::blocked_range<std::size_t>& r) {
                                    for (std::size_t page = r.begin(); page < r.end(); ++page)
                                        if (page * kPage < bytes) block[page * kPage] = 0;
                                });
          });
          return block;
      })) {}

void WarmExportFirstBlock::release() {
    if (!block_.valid()) return;
    try {
        if (unsigned char* block = block_.get()) MemoryManager::instance()->free(block);
    } catch (const std::exception&) {
        // No memory to warm: the processing maps its own.
    }
}

}  // namespace vusk
