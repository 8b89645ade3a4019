// The working images of the patch inpainters: rows of records with five
// feature channels (red, green, blue on a 0..255 scale and two gradient
// channels) and a mask state, the resampling that builds an image pyramid and
// carries a level's result to the next finer one, the patch distance, and the
// table that turns a patch distance into a vote weight. Positions are kept in
// 16 bits here and in the nearest-neighbour field, so sides stay below 32768.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vusk {

class CImageInpainterBase;
class MaskedImageExt;

enum MaskState : std::uint8_t {
    // Only known pixels serve as sources.
    MASK_KNOWN = 0,
    MASK_HOLE = 1,
    // Neither filled nor used as a source.
    MASK_EXCLUDED = 2,
    // A hole the contour inpainter has filled.
    MASK_FILLED = 3,
};

struct MaskedPixel {
    float channels[5];
    std::uint8_t mask;
    // The patch of the level's radius around the pixel holds a hole.
    std::uint8_t nearHole;
};

// Sides at or beyond this do not fit the 16-bit positions.
inline constexpr int kMaxMaskedImageSide = 32768;

class MaskedImage {
public:
    // All records zero: channels 0, known, not near a hole.
    MaskedImage(int width, int height);
    MaskedImage(const MaskedImage& other);
    MaskedImage& operator=(const MaskedImage&) = delete;
    virtual ~MaskedImage();

    virtual void collectKnownRuns() {}

    int width() const { return width_; }
    int height() const { return height_; }
    MaskedPixel& at(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    const MaskedPixel& at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // Whether a pixel of the (2r+1)^2 window around (x, y), clipped to the image, has the mask value.
    bool containsMaskValue(int x, int y, int r, std::uint8_t value) const;

    // 0 (equal) to 65535 (a hole in either patch, or a centre outside); the
    // part of the window outside either image counts as a maximal difference.
    static int patchDistance(const MaskedImage& a, int xa, int ya, const MaskedImage& b, int xb, int yb, int r,
                             bool useGradients);
    // A box average of the known pixels over windows kernelHalfWidth output
    // pixels wide each side; null when no output pixel is known.
    static std::shared_ptr<MaskedImageExt> downsample(const MaskedImage& source, int width, int height,
                                                      float kernelHalfWidth);
    // Nearest records; checks the run's cancellation after every row.
    static std::shared_ptr<MaskedImageExt> upscale(const MaskedImage& source, int width, int height,
                                                   const CImageInpainterBase& run);

    // Images alive in the process.
    static long liveInstances() { return liveCount_.load(); }

protected:
    int width_, height_;
    std::unique_ptr<MaskedPixel[]> pixels_;

private:
    static std::atomic<long> liveCount_;
};

// length consecutive known pixels of row y from column x.
struct KnownRun {
    std::uint16_t x, y, length;
};

class MaskedImageExt : public MaskedImage {
public:
    MaskedImageExt(int width, int height);
    explicit MaskedImageExt(const MaskedImage& other);
    // The run list is not copied.
    MaskedImageExt(const MaskedImageExt& other);

    std::shared_ptr<MaskedImageExt> copy() const { return std::make_shared<MaskedImageExt>(*this); }
    // Runs of at most 100 known pixels, row by row.
    void collectKnownRuns() override;
    const std::vector<KnownRun>& knownRuns() const { return knownRuns_; }

private:
    std::vector<KnownRun> knownRuns_;
};

// The vote weight of a patch at distance d (0..65535), built once per process.
float similarity(int d);

}  // namespace vusk
