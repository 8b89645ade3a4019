/*
 * Keeps one match per target pixel, a source centre plus its patch distance, and lowers those
 * distances step by step. One of the three initialisers has to fill the field first, because the
 * constructor's placeholder distance of -1 would make minimize pass the entry over. minimize then
 * scans the field forwards and backwards and calls improve, which tries shifted neighbour matches
 * and random positions and writes only strictly better ones. Scans update entries in place, so
 * each pixel builds on what the scan has just found. Work is reported row by row in pixels, the
 * unit in which the inpainter computes its total.
 */
#include "retouch/NearestNeighbourField.h"

#include <algorithm>
#include <cmath>

#include "retouch/InpainterBase.h"

namespace vusk {

std::atomic<long> NNF::liveCount_{0};

namespace {

constexpr int kMaxDistance = 65535;

// Marsaglia's xorshift of period 2^96 - 1; each thread keeps its own state
// from its first use on, never reseeded.
std::uint32_t searchRandom() {
    thread_local std::uint32_t x = 123456789u, y = 362436069u, z = 521288629u;
    x ^= x << 16;
    x ^= x >> 5;
    x ^= x << 1;
    const std::uint32_t t = x;
    x = y;
    y = z;
    z = t ^ x ^ y;
    return z;
}

}  // namespace

// The sizes are read from target_, not from the parameter, which has already been moved from. This
// relies on target_ being declared before width_ and height_.
NNF::NNF(std::shared_ptr<MaskedImageExt> target, std::shared_ptr<MaskedImageExt> source, int patchRadius,
         bool useGradients)
    : target_(std::move(target)),
      source_(std::move(source)),
      patchRadius_(patchRadius),
      useGradients_(useGradients),
      width_(target_->width()),
      height_(target_->height()),
      entries_(static_cast<std::size_t>(width_) * height_, NNFEntry{-1, -1, -1}) {
    ++liveCount_;
}

NNF::~NNF() { --liveCount_; }

int NNF::distance(int x, int y, int sx, int sy) const {
    return MaskedImage::patchDistance(*target_, x, y, *source_, sx, sy, patchRadius_, useGradients_);
}

void NNF::randomize(CImageInpainterBase& run, InpaintRandom& random) {
    // The run list does not travel with a copied image, so it is collected here before the first
    // draw.
    source_->collectKnownRuns();
    const std::vector<KnownRun>& runs = source_->knownRuns();
    const std::uint64_t n = runs.size();
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            NNFEntry& e = entry(x, y);
            if (n == 0) {
                // Nothing to match: the pixel stays on itself, as bad a match as there is.
                e = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), kMaxDistance};
                continue;
            }
            // One draw ends at 32767, so the product of two is used to reach run lists longer than
            // that. With 50000 runs, draws of 200 and 300 give 60000 % 50000, run 10000.
            const std::uint64_t r1 = static_cast<std::uint64_t>(random.next());
            const std::uint64_t r2 = static_cast<std::uint64_t>(random.next());
            const KnownRun& k = runs[static_cast<std::size_t>((r1 * r2) % n)];
            const int o = random.next() % k.length;
            const int sx = k.x + o, sy = k.y;
            e = {static_cast<std::int16_t>(sx), static_cast<std::int16_t>(sy), distance(x, y, sx, sy)};
        }
        run.reportProgress(static_cast<std::uint64_t>(width_));
    }
}

void NNF::initializeFrom(const NNF& coarser, CImageInpainterBase& run) {
    const int wo = coarser.width_, ho = coarser.height_;
    const float fx = static_cast<float>(width_) / static_cast<float>(wo);
    const float fy = static_cast<float>(height_) / static_cast<float>(ho);
    for (int y = 0; y < height_; ++y) {
        // The limit guards against float rounding past the last coarse row; the cast then rounds
        // down. From 50 rows to 101 the factor is 2.02, so row 100 reads coarse row 49.
        const int yo = static_cast<int>(std::min(static_cast<float>(y) / fy, static_cast<float>(ho - 1)));
        for (int x = 0; x < width_; ++x) {
            const int xo = static_cast<int>(std::min(static_cast<float>(x) * (1.0f / fx), static_cast<float>(wo - 1)));
            const NNFEntry& e = coarser.entry(xo, yo);
            // Match positions grow by the target's factors, which presumes that target and source
            // have the same size on a level. The distance is measured anew, since pixels and
            // radius differ from the coarser level's.
            const auto sx = static_cast<std::int16_t>(static_cast<float>(e.x) * fx);
            const auto sy = static_cast<std::int16_t>(static_cast<float>(e.y) * fy);
            entry(x, y) = {sx, sy, distance(x, y, sx, sy)};
        }
        run.reportProgress(static_cast<std::uint64_t>(width_));
    }
}

void NNF::initializeFromScaled(const NNF& other) {
    const std::int64_t w = other.width_, h = other.height_, W = width_, H = height_;
    for (std::int64_t yo = 0; yo < h; ++yo) {
        // Each block ends where the next begins, so the blocks tile the field without gaps. From 3
        // columns to 8 they are 0..1, 2..4 and 5..7.
        const std::int64_t y0 = yo * H / h, y1 = (yo + 1) * H / h;
        for (std::int64_t xo = 0; xo < w; ++xo) {
            const std::int64_t x0 = xo * W / w, x1 = (xo + 1) * W / w;
            const NNFEntry& e = other.entry(static_cast<int>(xo), static_cast<int>(yo));
            // The match is scaled once per block and then advanced with the pixel, so a block
            // copies a connected piece of the source. In the 3 to 8 case, an entry 2 in column 1
            // gives columns 2, 3 and 4 the matches 5, 6 and 7. Distances are carried over
            // unmeasured.
            const std::int64_t bx = e.x * W / w, by = e.y * H / h;
            for (std::int64_t j = 0; y0 + j < y1 && y0 + j < H; ++j)
                for (std::int64_t i = 0; x0 + i < x1 && x0 + i < W; ++i)
                    entry(static_cast<int>(x0 + i), static_cast<int>(y0 + j)) = {
                        static_cast<std::int16_t>(std::min(bx + i, W - 1)),
                        static_cast<std::int16_t>(std::min(by + j, H - 1)), e.distance};
        }
    }
}

bool NNF::minimize(int iterations, CImageInpainterBase& run) {
    for (int it = 0; it < iterations; ++it) {
        improvedCount_ = 0;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                // A patch without a hole is its own perfect match, and distance 0 keeps it out of
                // the search. The nearHole flags must be set for this radius beforehand, and the
                // source must be at least as large as the target.
                if (source_->at(x, y).nearHole == 0)
                    entry(x, y) = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0};
                else if (entry(x, y).distance > 0)
                    improve(x, y, 1);
            }
            run.reportProgress(static_cast<std::uint64_t>(width_));
        }
        for (int y = height_ - 1; y >= 0; --y) {
            for (int x = width_ - 1; x >= 0; --x) {
                if (source_->at(x, y).nearHole == 0)
                    entry(x, y) = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0};
                else if (entry(x, y).distance > 0)
                    improve(x, y, -1);
            }
            run.reportProgress(static_cast<std::uint64_t>(width_));
        }
        // Only random-search hits are counted, not propagation. Stopping after iteration index 2
        // of 7 reports the 4 remaining iterations of two scans each, so progress still reaches its
        // total.
        if (improvedCount_ == 0) {
            run.reportProgress(static_cast<std::uint64_t>(iterations - it - 1) * static_cast<std::uint64_t>(height_) *
                               static_cast<std::uint64_t>(width_) * 2u);
            return true;
        }
    }
    return false;
}

void NNF::improve(int x, int y, int d) {
    NNFEntry& current = entry(x, y);
    auto tryCandidate = [&](int cx, int cy) {
        if (cx == current.x && cy == current.y) return false;
        const int dist = distance(x, y, cx, cy);
        if (dist >= current.distance) return false;
        current = {static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy), dist};
        return true;
    };
    // With d = 1 this is the left neighbour, with d = -1 the right one, both already visited in
    // that scan. If the left one matches (40, 12), the candidate is (41, 12). A candidate outside
    // the source gets the maximal distance and loses.
    if (x - d >= 0 && x - d < width_) {
        const NNFEntry& left = entry(x - d, y);
        tryCandidate(left.x + d, left.y);
    }
    if (y - d >= 0 && y - d < height_) {
        const NNFEntry& up = entry(x, y - d);
        tryCandidate(up.x, up.y + d);
    }
    const int ws = source_->width(), hs = source_->height();
    // The centre is taken after propagation and stays fixed while the windows shrink, even if
    // current moves. For a 640x480 source the half-widths are 560, 280, 140 and so on down to 1.
    const int px = current.x, py = current.y;
    for (int w = (hs + ws) / 2; w >= 1; w >>= 1) {
        const std::uint32_t r1 = searchRandom(), r2 = searchRandom();
        const auto span = static_cast<std::uint32_t>(2 * w);
        const int sx = std::clamp(static_cast<int>(r1 % span) - w + px, 0, ws - 1);
        const int sy = std::clamp(static_cast<int>(r2 % span) - w + py, 0, hs - 1);
        if (tryCandidate(sx, sy)) ++improvedCount_;
    }
}

}  // namespace vusk
