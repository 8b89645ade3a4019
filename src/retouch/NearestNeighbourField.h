// The nearest-neighbour field of the patch inpainter: for every pixel of a
// target image, the centre of the source patch that matches the target patch
// there best, and the distance of that match. A field is initialised at
// random or from a coarser field, improved by propagation and random search,
// and read by the votes. Progress and cancellation go through the run's
// inpainter; nothing here is parallel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "retouch/MaskedImage.h"

namespace vusk {

class CImageInpainterBase;

struct NNFEntry {
    std::int16_t x, y;
    std::int32_t distance;
};

// The stand-in for the C library's rand(): values 0..32767, reseeded for every
// run so that results do not depend on the library or on other callers.
class InpaintRandom {
public:
    void seed(std::uint32_t s) { state_ = s; }
    int next() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state_ = 0;
};

class NNF {
public:
    NNF(std::shared_ptr<MaskedImageExt> target, std::shared_ptr<MaskedImageExt> source, int patchRadius,
        bool useGradients);
    ~NNF();
    NNF(const NNF&) = delete;
    NNF& operator=(const NNF&) = delete;

    const std::shared_ptr<MaskedImageExt>& target() const { return target_; }
    const std::shared_ptr<MaskedImageExt>& source() const { return source_; }
    NNFEntry& entry(int x, int y) { return entries_[static_cast<std::size_t>(y) * width_ + x]; }
    const NNFEntry& entry(int x, int y) const { return entries_[static_cast<std::size_t>(y) * width_ + x]; }

    // Every entry on a known source pixel: a run of known pixels drawn
    // uniformly, then a pixel within it.
    void randomize(CImageInpainterBase& run, InpaintRandom& random);
    // From the field of the next coarser level, positions scaled up.
    void initializeFrom(const NNF& coarser, CImageInpainterBase& run);
    // A full-size field from the working-resolution one, block by block.
    void initializeFromScaled(const NNF& other);
    // True when an iteration brought no random-search improvement (the
    // skipped passes are reported at once).
    bool minimize(int iterations, CImageInpainterBase& run);
    // Propagation from the neighbour before (x, y) in direction d, then random search.
    void improve(int x, int y, int direction);

    static long liveInstances() { return liveCount_.load(); }

private:
    int distance(int x, int y, int sx, int sy) const;

    std::shared_ptr<MaskedImageExt> target_;
    std::shared_ptr<MaskedImageExt> source_;
    int patchRadius_;
    bool useGradients_;
    int width_, height_;
    std::vector<NNFEntry> entries_;
    int improvedCount_ = 0;

    static std::atomic<long> liveCount_;
};

}  // namespace vusk
