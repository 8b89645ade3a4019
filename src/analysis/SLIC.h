// Superpixels by simple linear iterative clustering in its adaptive form: a
// local k-means in CIELAB and image position whose colour distance to each
// cluster is normalised by the largest one the cluster has met, followed by
// a pass that makes every label one 4-connected region and folds fragments
// that are too small into a neighbour.
//
// Pixels are packed 32-bit words, byte 0 (first in memory) red, byte 1 green,
// byte 2 blue; byte 3 is not read. Labels are width x height ints the caller
// owns. One object serves one thread; separate objects are independent.
//
// Outside the method's bounds a run still labels every pixel: a step or count
// below 1 acts as 1, an image that yields no seed is all label 0 (count 1), a
// pixel no seed window reached takes the nearest seed, and the expected count
// of the relabelling is at least 1.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class SLIC {
public:
    // One sequence per quantity, one entry per seed; a seed's index is the
    // label it hands out.
    struct SeedSet {
        std::vector<double> l, a, b, x, y;
        std::size_t size() const { return x.size(); }
    };

    SLIC() = default;
    virtual ~SLIC() = default;
    SLIC(const SLIC&) = delete;
    SLIC& operator=(const SLIC&) = delete;

    // Seeds on a grid of the given step (pixels).
    void segmentByStep(const std::uint32_t* pixels, int width, int height, int* labels, int& labelCount, int step);
    // Seeds on a hexagonal layout for about count superpixels.
    void segmentByCount(const std::uint32_t* pixels, int width, int height, int* labels, int& labelCount, int count);

    // Paints the segment borders white, with a black fringe on their
    // neighbours that are not border pixels.
    void outlineSegments(std::uint32_t* pixels, const int* labels, int width, int height) const;
    // Paints the segment borders in colour.
    void drawSegmentBorders(std::uint32_t* pixels, const int* labels, int width, int height,
                            std::uint32_t colour) const;

    // sRGB bytes to CIE XYZ (D65) and to CIELAB.
    static void pixelToXyz(int r, int g, int b, double& X, double& Y, double& Z);
    static void pixelToLab(int r, int g, int b, double& L, double& A, double& B);
    // Converts each of the depth packed planes of width x height pixels into
    // the depth arrays of each table.
    void convertVolumeToLab(const std::uint32_t* const* planes, double* const* lTable, double* const* aTable,
                            double* const* bTable) const;

    // The steps of a run.
    void convertImageToLab(const std::uint32_t* pixels);
    static void computeLabGradient(const double* l, const double* a, const double* b, int width, int height,
                                   std::vector<double>& gradient);
    void placeGridSeeds(SeedSet& seeds, int step, const std::vector<double>& gradient) const;
    void placeHexSeeds(SeedSet& seeds, int count, const std::vector<double>& gradient) const;
    void nudgeSeeds(SeedSet& seeds, const std::vector<double>& gradient) const;
    void clusterPixels(SeedSet& seeds, int* labels, int step, int iterations) const;
    static void mergeSmallSegments(const int* labels, int width, int height, int* newLabels, int& labelCount,
                                   int expected);
    // Half the side of the window a seed searches: the step, widened by half
    // for steps below 10.
    static int clusterReach(int step);

    int width = 0;
    int height = 0;
    // Planes of a volume for convertVolumeToLab; nothing in the library sets them.
    int depth = 0;
    std::unique_ptr<double[]> planeL, planeA, planeB;
    std::vector<std::vector<double>> volumeL, volumeA, volumeB;

private:
    // The start of a run: size, unlabelled pixels, CIELAB planes, gradient;
    // false (and a label count of 0) for an empty image.
    bool startRun(const std::uint32_t* pixels, int width, int height, int* labels, int& labelCount,
                  std::vector<double>& gradient);
    // The run after its seeds are laid out: clustering, relabelling, copy back.
    void finishRun(SeedSet& seeds, int* labels, int& labelCount, int step, int expected);
    void addSeedAt(SeedSet& seeds, int x, int y) const;
};

namespace vusk {

// A pixel of channels in [0, 1] as a packed word: each channel times 255,
// truncated, after clamping to [0, 1] (NaN counts as 0) so that values
// outside do not wrap; byte 3 is 255.
inline std::uint32_t packSlicPixel(float r, float g, float b) {
    const auto byte = [](float v) -> std::uint32_t {
        const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        return static_cast<std::uint32_t>(c * 255.0f);
    };
    return byte(r) | byte(g) << 8 | byte(b) << 16 | 0xFF000000u;
}

// Channel c (0 red, 1 green, 2 blue) of a packed word, back in [0, 1].
inline float slicChannel(std::uint32_t word, int c) {
    return static_cast<float>((word >> (8 * c)) & 0xFFu) * 0.003921569f;
}

}  // namespace vusk
