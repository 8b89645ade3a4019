// The pool block an export's run takes first, mapped ahead: while the decoder
// works on one core, other cores map the pages of that block, which the run
// then takes. First writes into fresh memory are page faults, and during the
// run they would hold up the processing. Between the open and the run the
// block stays the one idle block, and after the run the writer takes it.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "core/Export.h"
#include "core/Types.h"

namespace vusk {

class Effect;

// An effect whose run, as the last effect of an export that gives up its
// source, takes a first large block other than its result image (or nothing,
// for one that writes in place) says which. Only the pool warming asks.
class NamesFirstPoolBlock {
public:
    virtual ~NamesFirstPoolBlock() = default;
    virtual std::uint64_t firstPoolBlockBytes(_Size<int> size) const = 0;
};

// The bytes of the first large pool block a run of effect on a whole picture
// of size takes when it is the last effect of an export that gives up its
// source (where an effect that writes in place is handed one image as input
// and output): what the effect names, else one result image, or nothing (0)
// for an effect that writes in place.
std::uint64_t firstPoolBlockBytes(const Effect& effect, _Size<int> size);

// The writer's one large buffer for a result of size in format (1 JPEG), which
// it takes from the pool's idle full-size block: an 8-bit JPEG's coefficients
// (at most two bytes a sample of full chroma, in whole 16-pixel blocks), any
// other format's codec pixel cache (16-bit RGBA).
std::uint64_t exportWriterBlockBytes(int format, int bits, _Size<int> size);

// After the run, before the writer: every idle block goes back to the system
// but the one the writer's buffer takes, and that block's pages past it.
VUSK_API void keepOnlyExportWriterBlock(int format, int bits, _Size<int> size);

// The pool block an export's run takes first: what its effect names when the
// stack is that one effect (an effect that writes in place takes no result),
// a result image for any other stack. The writer takes the same block after
// the run (the result of an effect that does not write in place leaves the
// source's block to it), so the block is at least the writer's.
class VUSK_API ExportFirstBlock {
public:
    // lone: the stack's only effect, or null for any other stack.
    ExportFirstBlock(std::shared_ptr<const Effect> lone, int format, int bits);

    // The stack gained an effect before the lone one (a raw development).
    void stackGrew() { lone_.reset(); }

    std::uint64_t bytes(_Size<int> size) const;

private:
    int format_;
    int bits_;
    std::shared_ptr<const Effect> lone_;
};

// What the opening left idle in the pool (a raw road's masks and planes) goes
// back to the system, but for the one block of firstBytes that the run takes
// first, and then the writer: the warmed one, else one made now (its pages
// come as the run writes them), so that a run that takes less leaves it to
// the writer rather than mapping a block of each size.
VUSK_API void keepPoolBlockForRun(std::uint64_t firstBytes);

// Maps the first block of the run on input, a JPEG, on a few other cores while
// it lives. Pictures beyond kLargestWarmed pixels are left alone, so a header
// that claims a huge size maps nothing ahead.
class VUSK_API WarmExportFirstBlock {
public:
    static constexpr std::uint64_t kLargestWarmed = std::uint64_t{64} << 20;
    static constexpr int kWarmingThreads = 4;

    WarmExportFirstBlock(const std::string& input, const ExportFirstBlock& first);
    WarmExportFirstBlock(const WarmExportFirstBlock&) = delete;
    WarmExportFirstBlock& operator=(const WarmExportFirstBlock&) = delete;
    ~WarmExportFirstBlock() { release(); }

    // Hands the block to the pool, idle, as the one freed last.
    void release();

private:
    std::future<unsigned char*> block_;
};

}  // namespace vusk
