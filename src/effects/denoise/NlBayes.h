// The non-local Bayes patch denoiser of one RGB float image. For every
// reference position the 3 x 3 patches of a 9 x 9 search window that look
// like the reference patch form a group, taken as samples of one Gaussian;
// each patch is replaced by its Wiener estimate under white noise of a known
// deviation, and every sample ends as the mean of the estimates that covered
// it. The work runs on the image scaled to 0..255 and cut into 8 tiles with a
// mirrored border; a few tiles at a time, each cut when its turn comes, and
// bands of rows within each, are denoised in parallel.
//
// Planar images hold the channels one after another, each row after row:
// sample (c, y, x) at c * wh + y * width + x. Matrices are row-major float
// vectors, element (r, c) at r * columns + c.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"

namespace vusk {

struct NlBayesSize {
    std::uint32_t width = 0, height = 0, channels = 0, wh = 0, whc = 0;
};
NlBayesSize nlBayesSize(std::uint32_t width, std::uint32_t height, std::uint32_t channels);

struct NlBayesParams {
    float sigma = 0.0f;
    unsigned patchSize = 3;
    unsigned similarPatches = 18;
    unsigned searchWindow = 9;
    unsigned borderWidth = 13;
    unsigned step = 1;
    float beta = 1.2f;
    float tau = 432.0f;
    bool pasteBoost = true;
};
// sigma on the 0..255 scale; beta 1.2 below 50, else 1; tau 144 per channel.
NlBayesParams nlBayesParams(float sigma, std::uint32_t channels);

// Denoises source into destination (both width x height, may be one buffer)
// with the noise deviation strength * 100 on the 0..255 scale. Inputs are
// clamped to [0, 1] (not a number as 0), outputs too. When the pass fails the
// destination is left as it was.
void nlBayesDenoise(const PixelRGB<float>* source, PixelRGB<float>* destination, std::uint32_t width,
                    std::uint32_t height, float strength);

// The same, mixed into the image: each pixel becomes p + t * (denoised - p).
// status (may be null) is asked by every tile's scan and every band once a
// row: a stop throws ImageProcessingStatus::cancelException once the bands
// under way have left, the image part-written.
void nlBayesDenoiseBlend(PixelRGB<float>* image, std::uint32_t width, std::uint32_t height, float strength, float t,
                         const ImageProcessingStatus* status = nullptr);

// Tile columns and rows for that many tiles: 8 gives 4 x 2.
void splitTileGrid(unsigned parts, unsigned& columns, unsigned& rows);

// The image padded to whole tiles, given a mirrored border and cut into
// parts overlapping tiles; 0 on success, 1 on failure.
int splitIntoTiles(const std::vector<float>& image, std::vector<std::vector<float>>& tiles, const NlBayesSize& size,
                   NlBayesSize& tileSize, unsigned border, unsigned parts);
// The tile interiors put back together and cropped to the image size.
int mergeTiles(std::vector<float>& image, const std::vector<std::vector<float>>& tiles, const NlBayesSize& size,
               const NlBayesSize& tileSize, unsigned border);

// Mirror-extends source to the larger target size, reflecting as often as a
// narrow source needs; refuses a smaller target (message, 1, target untouched).
int padToSize(const std::vector<float>& source, std::vector<float>& target, const NlBayesSize& sourceSize,
              const NlBayesSize& targetSize);
// The top-left target-sized part of source; refuses a smaller source.
int cropToSize(std::vector<float>& target, const std::vector<float>& source, const NlBayesSize& targetSize,
               const NlBayesSize& sourceSize);
// target = source with a border of b mirrored samples (the edge repeated) on
// every side; a border wider than the image mirrors only what exists.
void addMirrorBorder(const std::vector<float>& source, std::vector<float>& target, const NlBayesSize& sourceSize,
                     unsigned b);

// One tile denoised into out (resized to the tile's sample count), on all
// cores in bands of bandRows rows (0: chosen from the thread count). The
// result does not depend on the bands. status (may be null) is asked as
// nlBayesDenoiseBlend asks it.
void denoiseTile(const std::vector<float>& noisy, std::vector<float>& out, const NlBayesSize& tileSize,
                 const NlBayesParams& params, std::uint32_t bandRows = 0,
                 const ImageProcessingStatus* status = nullptr);

// The group of patches like the one anchored at ij, as noisy and estimate
// groups (27 rows by m columns) and their anchors; returns m.
unsigned findSimilarPatches(const std::vector<float>& noisy, std::uint32_t ij, const NlBayesSize& size,
                            const NlBayesParams& params, std::vector<float>& noisyGroup,
                            std::vector<float>& estimateGroup, std::vector<std::uint32_t>& indices);
// The Wiener estimate of the group into estimateGroup; a covariance that
// cannot be inverted counts a failure and leaves the noisy patches.
void estimateGroup(std::vector<float>& noisyGroup, std::vector<float>& estimateGroup, std::vector<float>& means,
                   std::vector<float>& covariance, unsigned& failures, const NlBayesSize& size,
                   const NlBayesParams& params, unsigned m);

// Row means into means, subtracted from every row (rows x columns).
void centerGroup(float* group, float* means, unsigned columns, unsigned rows);
// rows x rows covariance of a centred group, divided by the column count.
void groupCovariance(const float* group, float* covariance, unsigned columns, unsigned rows);
// In-place inverse of a symmetric positive definite matrix of order n by its
// Cholesky factor; 1 (matrix partly overwritten) on a pivot not above 0.
int invertSymmetric(float* matrix, unsigned n);
void transposeSquare(float* matrix, unsigned n);
// result (n x m) = a (n x k) times b (k x m).
void multiplyMatrices(float* result, const float* a, const float* b, unsigned n, unsigned k, unsigned m);

}  // namespace vusk
