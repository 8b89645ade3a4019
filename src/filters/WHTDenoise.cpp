#include "filters/WHTDenoise.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/MemoryManager.h"

namespace vusk {

namespace {

constexpr int kP = kWhtPatchSide;
constexpr int kG = kWhtGroupSize;
constexpr int kBlock = kP * kP;
constexpr int kWindow = 3 * kP;  // the 24 x 24 neighbourhood of a reference
constexpr int kKept = kG - 1;    // best matches kept beside the reference

// The orthonormal 8-point DCT-II as a matrix: row k, column n.
struct DctMatrix {
    float c[kP][kP];
    float t[kP][kP];  // transposed, for loops along the frequencies
    DctMatrix() {
        const double pi = std::acos(-1.0);
        for (int k = 0; k < kP; ++k)
            for (int n = 0; n < kP; ++n)
                t[n][k] = c[k][n] =
                    static_cast<float>((k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * pi / 16));
    }
};

const DctMatrix& dct() {
    static const DctMatrix matrix;
    return matrix;
}

// Unnormalised 16-point Walsh-Hadamard transform in natural order along the
// group, for all 64 coefficients of the patches at once.
inline void wht16(float (&z)[kG][kBlock]) {
    for (int half = 1; half < kG; half <<= 1)
        for (int i = 0; i < kG; i += 2 * half)
            for (int j = i; j < i + half; ++j)
                for (int c = 0; c < kBlock; ++c) {
                    const float a = z[j][c];
                    const float b = z[j + half][c];
                    z[j][c] = a + b;
                    z[j + half][c] = a - b;
                }
}

// The inverse 2-D DCT of one 8x8 block of coefficients (8 * v + u), rows
// first, then columns: pixels at 8 * row + column.
inline void inverseDctBlock(const float* coeffs, float* pixels) {
    const auto& m = dct().c;
    float rows[kBlock];
    for (int v = 0; v < kP; ++v) {
        float acc[kP] = {};
        for (int u = 0; u < kP; ++u) {
            const float x = coeffs[v * kP + u];
            for (int n = 0; n < kP; ++n) acc[n] += x * m[u][n];
        }
        std::memcpy(rows + v * kP, acc, sizeof acc);
    }
    for (int r = 0; r < kP; ++r) {
        float acc[kP] = {};
        for (int v = 0; v < kP; ++v) {
            const float w = m[v][r];
            for (int n = 0; n < kP; ++n) acc[n] += w * rows[v * kP + n];
        }
        std::memcpy(pixels + r * kP, acc, sizeof acc);
    }
}

// The 8-point DCT of src[0..7], summed over the samples in order.
inline void rowDct(const float* src, float (&acc)[kP]) {
    const auto& mt = dct().t;
    for (int u = 0; u < kP; ++u) acc[u] = 0.0f;
    for (int n = 0; n < kP; ++n) {
        const float s = src[n];
        for (int u = 0; u < kP; ++u) acc[u] += mt[n][u] * s;
    }
}

// The column step of one block: rows[r] (r = 0..7) are the row transforms of
// the block's rows, coefficients at 8 * v + u.
template <typename RowAt>
inline void columnDct(RowAt rows, float* coeffs) {
    const auto& m = dct().c;
    for (int v = 0; v < kP; ++v) {
        float acc[kP] = {};
        for (int r = 0; r < kP; ++r) {
            const float* in = rows(r);
            for (int u = 0; u < kP; ++u) acc[u] += m[v][r] * in[u];
        }
        std::memcpy(coeffs + v * kP, acc, sizeof acc);
    }
}

// The hard threshold of one group of block coefficients along the group.
inline void thresholdGroup(float (&z)[kG][kBlock], float threshold) {
    wht16(z);
    // A NaN fails the comparison and is dropped with the small terms.
    for (auto& row : z)
        for (float& v : row) v = v * v > threshold ? v : 0.0f;
    wht16(z);
    for (auto& row : z)
        for (float& v : row) v *= 0.0625f;
}

inline float groupThreshold(float noiseScale, float s) {
    const float limit = 4.0f * noiseScale * s;
    return limit * limit;
}

}  // namespace

const float kaiser_window[8][8] = {
    {0.1924f, 0.2989f, 0.3846f, 0.4325f, 0.4325f, 0.3846f, 0.2989f, 0.1924f},
    {0.2989f, 0.4642f, 0.5974f, 0.6717f, 0.6717f, 0.5974f, 0.4642f, 0.2989f},
    {0.3846f, 0.5974f, 0.7688f, 0.8644f, 0.8644f, 0.7688f, 0.5974f, 0.3846f},
    {0.4325f, 0.6717f, 0.8644f, 0.9718f, 0.9718f, 0.8644f, 0.6717f, 0.4325f},
    {0.4325f, 0.6717f, 0.8644f, 0.9718f, 0.9718f, 0.8644f, 0.6717f, 0.4325f},
    {0.3846f, 0.5974f, 0.7688f, 0.8644f, 0.8644f, 0.7688f, 0.5974f, 0.3846f},
    {0.2989f, 0.4642f, 0.5974f, 0.6717f, 0.6717f, 0.5974f, 0.4642f, 0.2989f},
    {0.1924f, 0.2989f, 0.3846f, 0.4325f, 0.4325f, 0.3846f, 0.2989f, 0.1924f},
};

std::vector<std::int32_t> referencePositions(std::int32_t length) {
    std::vector<std::int32_t> positions;
    const std::int32_t last = length - 2 * kP;
    // A reference needs its 24 x 24 neighbourhood inside the axis.
    if (last < kP) return positions;
    for (std::int32_t p = kP; p < last + 1; p += kWhtStep) positions.push_back(p);
    if (positions.back() < last) positions.push_back(last);
    return positions;
}

void whtMatchBlocks(const std::int32_t* refX, const std::int32_t* refY, std::int32_t nx, std::int32_t ny,
                    const float* image, std::int32_t width, std::int32_t, float, std::uint32_t* matches) {
    const std::size_t w = static_cast<std::size_t>(width);
    tbb::parallel_for(std::int32_t{0}, ny, [&](std::int32_t r) {
        float window[kWindow * kWindow];
        std::uint32_t keptPosition[kKept];
        float keptDistance[kKept];
        for (std::int32_t i = 0; i < nx; ++i) {
            const std::int32_t x = refX[i];
            const std::int32_t y = refY[r];
            for (int wy = 0; wy < kWindow; ++wy)
                std::memcpy(window + wy * kWindow, image + (y - kP + wy) * w + (x - kP), kWindow * sizeof(float));
            int kept = 0;
            auto visit = [&](int dx, int dy) {
                // One partial sum per column, so the compiler can keep the
                // eight columns in vector lanes.
                float lanes[kP] = {};
                for (int a = 0; a < kP; ++a) {
                    const float* c = window + (dy + a) * kWindow + dx;
                    const float* e = window + (kP + a) * kWindow + kP;
                    for (int b = 0; b < kP; ++b) lanes[b] += (c[b] - e[b]) * (c[b] - e[b]);
                }
                const float distance =
                    ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
                int at = 0;
                while (at < kept && keptDistance[at] <= distance) ++at;
                if (at == kKept) return;
                const int moved = (kept == kKept ? kKept - 1 : kept) - at;
                std::memmove(keptDistance + at + 1, keptDistance + at, moved * sizeof(float));
                std::memmove(keptPosition + at + 1, keptPosition + at, moved * sizeof(std::uint32_t));
                keptDistance[at] = distance;
                keptPosition[at] = static_cast<std::uint32_t>((y - kP + dy) * w + (x - kP + dx));
                if (kept < kKept) ++kept;
            };
            for (int dy0 = 0; dy0 < 2 * kP; dy0 += 4)
                for (int dx = 0; dx < 2 * kP; ++dx)
                    for (int dy = dy0; dy < dy0 + 4; ++dy) visit(dx, dy);
            std::uint32_t* out = matches + (static_cast<std::size_t>(r) * nx + i) * kG;
            out[0] = static_cast<std::uint32_t>(y * w + x);
            std::memcpy(out + 1, keptPosition, kKept * sizeof(std::uint32_t));
        }
    });
}

void whtForwardDct(const float* image, float* patchCoeffs, std::int32_t width, std::int32_t height) {
    const std::int32_t rowsWithBlocks = height - kP;
    const std::int32_t columnsWithBlocks = width - kP;
    if (rowsWithBlocks <= 0 || columnsWithBlocks <= 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    // The row transforms of a chunk's rows (and the seven below it) are made
    // once and shared by the eight blocks that stack on each of them.
    constexpr std::int32_t kChunkRows = 16;
    tbb::parallel_for(tbb::blocked_range<std::int32_t>(0, rowsWithBlocks, kChunkRows),
                      [&](const tbb::blocked_range<std::int32_t>& range) {
                          const std::int32_t y0 = range.begin();
                          const std::int32_t rows = range.end() - y0 + kP - 1;
                          std::vector<float> rowCoeffs(static_cast<std::size_t>(rows) * columnsWithBlocks * kP);
                          for (std::int32_t r = 0; r < rows; ++r) {
                              const float* src = image + (y0 + r) * w;
                              float* out = rowCoeffs.data() + static_cast<std::size_t>(r) * columnsWithBlocks * kP;
                              for (std::int32_t x = 0; x < columnsWithBlocks; ++x) {
                                  float acc[kP];
                                  rowDct(src + x, acc);
                                  std::memcpy(out + x * kP, acc, sizeof acc);
                              }
                          }
                          for (std::int32_t y = y0; y < range.end(); ++y)
                              for (std::int32_t x = 0; x < columnsWithBlocks; ++x)
                                  columnDct(
                                      [&](int r) {
                                          return rowCoeffs.data() +
                                                 (static_cast<std::size_t>(y - y0 + r) * columnsWithBlocks + x) * kP;
                                      },
                                      patchCoeffs + (y * w + x) * kBlock);
                      });
}

void whtFilterGroups(const std::int32_t*, const std::int32_t*, std::int32_t nx, std::int32_t ny,
                     const std::uint32_t* matches, float* groups, const float* patchCoeffs, float*, std::int32_t,
                     std::int32_t, float noiseScale, float s) {
    const float threshold = groupThreshold(noiseScale, s);
    tbb::parallel_for(std::int32_t{0}, ny, [&](std::int32_t r) {
        float z[kG][kBlock];
        for (std::int32_t i = 0; i < nx; ++i) {
            const std::size_t q = static_cast<std::size_t>(r) * nx + i;
            const std::uint32_t* group = matches + q * kG;
            for (int k = 0; k < kG; ++k)
                std::memcpy(z[k], patchCoeffs + static_cast<std::size_t>(group[k]) * kBlock, sizeof z[k]);
            thresholdGroup(z, threshold);
            std::memcpy(groups + q * kG * kBlock, z, sizeof z);
        }
    });
}

namespace {

// The denoised group of reference q into out (kG patches of pixels).
inline void denoiseGroup(std::size_t q, const std::uint32_t* matches, float* out, const float* image, std::size_t w,
                         float threshold) {
    float z[kG][kBlock];
    float rows[kP][kP];
    const std::uint32_t* group = matches + q * kG;
    for (int k = 0; k < kG; ++k) {
        const float* block = image + group[k];
        for (int a = 0; a < kP; ++a) rowDct(block + a * w, rows[a]);
        columnDct([&](int a) { return rows[a]; }, z[k]);
    }
    thresholdGroup(z, threshold);
    for (int k = 0; k < kG; ++k) inverseDctBlock(z[k], out + k * kBlock);
}

}  // namespace

void whtDenoiseGroups(std::int32_t nx, std::int32_t ny, const std::uint32_t* matches, float* groups, const float* image,
                      std::int32_t width, float noiseScale, float s) {
    const float threshold = groupThreshold(noiseScale, s);
    const std::size_t w = static_cast<std::size_t>(width);
    tbb::parallel_for(std::int32_t{0}, ny, [&](std::int32_t r) {
        for (std::int32_t i = 0; i < nx; ++i) {
            const std::size_t q = static_cast<std::size_t>(r) * nx + i;
            denoiseGroup(q, matches, groups + q * kG * kBlock, image, w, threshold);
        }
    });
}

void whtInverseDct(float* groups, std::int32_t patchesPerRow, std::int32_t rows) {
    tbb::parallel_for(std::int32_t{0}, rows, [&](std::int32_t row) {
        float pixels[kBlock];
        for (std::int32_t j = 0; j < patchesPerRow; ++j) {
            float* block = groups + (static_cast<std::size_t>(row) * patchesPerRow + j) * kBlock;
            inverseDctBlock(block, pixels);
            std::memcpy(block, pixels, sizeof pixels);
        }
    });
}

namespace {

// patches: the kG denoised patches of reference q.
void aggregateReference(std::size_t q, const std::uint32_t* matches, const float* patches, std::size_t width,
                        float* accum) {
    const std::uint32_t* group = matches + q * kG;
    const std::size_t rx = group[0] % width;
    const std::size_t ry = group[0] / width;
    float window[kWindow][kWindow][2];
    for (int wy = 0; wy < kWindow; ++wy)
        std::memcpy(window[wy], accum + ((ry - kP + wy) * width + (rx - kP)) * 2, sizeof window[wy]);
    for (int k = 0; k < kG; ++k) {
        const long ox = static_cast<long>(group[k] % width) - static_cast<long>(rx) + kP;
        const long oy = static_cast<long>(group[k] / width) - static_cast<long>(ry) + kP;
        const float* patch = patches + k * kBlock;
        for (int a = 0; a < kP; ++a) {
            const long wy = std::clamp<long>(oy + a, 0, kWindow - 1);
            for (int b = 0; b < kP; ++b) {
                const long wx = std::clamp<long>(ox + b, 0, kWindow - 1);
                const float weight = kaiser_window[a][b];
                window[wy][wx][0] += weight * patch[a * kP + b];
                window[wy][wx][1] += weight;
            }
        }
    }
    for (int wy = 0; wy < kWindow; ++wy)
        std::memcpy(accum + ((ry - kP + wy) * width + (rx - kP)) * 2, window[wy], sizeof window[wy]);
}

// The references (i, r) of one reference row with i = phaseX modulo
// kWhtStep, left to right; rowGroups holds the row's patches.
void aggregateRowOfPhase(std::int32_t r, std::int32_t phaseX, std::int32_t nx, const std::uint32_t* matches,
                         const float* rowGroups, std::size_t w, float* accum) {
    for (std::int32_t i = phaseX; i < nx; i += kWhtStep)
        aggregateReference(static_cast<std::size_t>(r) * nx + i, matches,
                           rowGroups + static_cast<std::size_t>(i) * kG * kBlock, w, accum);
}

// One phase of the aggregation: the references (i, r) with i = phaseX and r =
// phaseY modulo kWhtStep, whose windows do not overlap, in parallel. The
// patches of reference (i, r) are at groupsOfRow(r) + i * kG * kBlock.
template <typename GroupsOfRow>
void aggregatePhase(std::int32_t phaseX, std::int32_t phaseY, std::int32_t nx, std::int32_t ny,
                    const std::uint32_t* matches, std::size_t w, float* accum, GroupsOfRow groupsOfRow) {
    if (phaseY >= ny || phaseX >= nx) return;
    const std::int32_t phaseRows = (ny - 1 - phaseY) / kWhtStep + 1;
    auto addRow = [&](std::int32_t r) { aggregateRowOfPhase(r, phaseX, nx, matches, groupsOfRow(r), w, accum); };
    // The last reference row sits closer than a step to the one before it, so
    // its windows overlap those of the row a phase above: it is added alone,
    // after the others.
    const bool lastRowInPhase = (ny - 1 - phaseY) % kWhtStep == 0;
    const std::int32_t parallelRows = lastRowInPhase ? phaseRows - 1 : phaseRows;
    tbb::parallel_for(std::int32_t{0}, parallelRows, [&](std::int32_t k) { addRow(phaseY + k * kWhtStep); });
    if (lastRowInPhase) addRow(ny - 1);
}

}  // namespace

void whtAggregate(std::int32_t phaseX, std::int32_t phaseY, std::int32_t nx, std::int32_t ny,
                  const std::uint32_t* matches, const float* groups, float*, std::int32_t width, std::int32_t,
                  float* accum) {
    const std::size_t rowFloats = static_cast<std::size_t>(nx) * kG * kBlock;
    aggregatePhase(phaseX, phaseY, nx, ny, matches, static_cast<std::size_t>(width), accum,
                   [&](std::int32_t r) { return groups + static_cast<std::size_t>(r) * rowFloats; });
}

void whtDenoiseAggregate(std::int32_t nx, std::int32_t ny, const std::uint32_t* matches, const float* image,
                         std::int32_t width, float noiseScale, float s, float* accum) {
    if (nx <= 0 || ny <= 0) return;
    const float threshold = groupThreshold(noiseScale, s);
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t rowFloats = static_cast<std::size_t>(nx) * kG * kBlock;
    for (std::int32_t phaseY = 0; phaseY < std::min<std::int32_t>(kWhtStep, ny); ++phaseY) {
        // The windows of a phase's reference rows lie a step of phases apart
        // and do not overlap, except the last reference row's, which overlaps
        // the row before it in the phase: those two make one chain. Each
        // chain makes its rows' groups and adds them for the five column
        // phases in turn, the last row after the one it overlaps, so every
        // pixel takes its terms in the order the phases give. Only the
        // chains at work hold groups.
        const std::int32_t phaseRows = (ny - 1 - phaseY) / kWhtStep + 1;
        const bool lastRowInPhase = (ny - 1 - phaseY) % kWhtStep == 0;
        const std::int32_t chains = lastRowInPhase && phaseRows > 1 ? phaseRows - 1 : phaseRows;
        tbb::parallel_for(std::int32_t{0}, chains, [&](std::int32_t chain) {
            const std::int32_t first = phaseY + chain * kWhtStep;
            const std::int32_t rows = chain + 1 == chains && chains < phaseRows ? 2 : 1;
            const std::int32_t chainRows[2] = {first, rows == 2 ? ny - 1 : first};
            // A chain calls nothing that could start another task on its
            // thread, so one scratch a thread serves every chain it works;
            // kept from call to call, it is allocated once.
            thread_local std::vector<float> scratch;
            scratch.resize(std::max(scratch.size(), static_cast<std::size_t>(rows) * rowFloats));
            float* groups = scratch.data();
            for (std::int32_t k = 0; k < rows; ++k) {
                const std::int32_t r = chainRows[k];
                float* rowGroups = groups + k * rowFloats;
                for (std::int32_t i = 0; i < nx; ++i)
                    denoiseGroup(static_cast<std::size_t>(r) * nx + i, matches,
                                 rowGroups + static_cast<std::size_t>(i) * kG * kBlock, image, w, threshold);
            }
            for (std::int32_t phaseX = 0; phaseX < std::min<std::int32_t>(kWhtStep, nx); ++phaseX)
                for (std::int32_t k = 0; k < rows; ++k)
                    aggregateRowOfPhase(chainRows[k], phaseX, nx, matches, groups + k * rowFloats, w, accum);
        });
    }
}

void whtNormalize(const float* accum, float* output, std::int32_t width, std::int32_t height) {
    const std::size_t w = static_cast<std::size_t>(width);
    tbb::parallel_for(std::int32_t{0}, height, [&](std::int32_t y) {
        const float* in = accum + y * w * 2;
        float* out = output + y * w;
        // No patch reached a pixel of weight 0 (only in the outer 8 pixels):
        // it keeps what the output held rather than becoming 0 / 0.
        for (std::size_t x = 0; x < w; ++x)
            if (in[2 * x + 1] > 0.0f) out[x] = in[2 * x] / in[2 * x + 1];
    });
}

}  // namespace vusk
