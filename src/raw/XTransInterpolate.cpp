#include "raw/XTransInterpolate.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "filters/FilterBuffers.h"
#include "raw/GreenEquilibrate.h"

namespace vusk {

namespace {

constexpr int kTile = 122;             // tile side, pixels
constexpr int kTileStep = kTile - 16;  // tiles overlap by 16 so every output window has context
constexpr int kTilePixels = kTile * kTile;
constexpr int kFirstTile = 3;     // tiles start 3 pixels in: hexagons reach 3 sites out
constexpr int kBand = 6;          // border the tiles leave to the border pass
constexpr int kMinFullSide = 23;  // below this no tile fits
constexpr float kClampMax = 65535.0f;
constexpr int kDirectionStep[4] = {1, kTile, kTile + 1, kTile - 1};  // right, down, down-right, down-left
constexpr int kOrth[12] = {1, 0, 0, 1, -1, 0, 0, -1, 1, 0, 0, 1};
constexpr int kHexPattern[2][16] = {{0, 1, 0, -1, 2, 0, -1, 0, 1, 1, 1, -1, 0, 0, 0, 0},
                                    {0, 1, 0, -2, 1, 0, -2, 0, 1, 1, -2, -2, 1, -1, -1, 1}};

inline float clampSample(float v) { return std::clamp(v, 0.0f, kClampMax); }
inline float limit(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// The hexagon offsets around each position of the 3 x 3 phase and the origin
// of the solitary greens. Offsets are 32-bit so any width is addressed.
struct Hexagons {
    int offsets[3][3][2][8] = {};  // [row mod 3][column mod 3][0 image, 1 tile][k]
    int sgRow = 0;
    int sgCol = 0;
};

Hexagons buildHexagons(const char pattern[6][6], int width) {
    Hexagons hex;
    auto colour = [&](int r, int c) { return pattern[(r + 6) % 6][(c + 6) % 6]; };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int g = colour(r, c) == 1 ? 1 : 0;
            int ng = 0;
            for (int d = 0; d < 10; d += 2) {
                ng = colour(r + kOrth[d], c + kOrth[d + 2]) == 1 ? 0 : ng + 1;
                if (ng == 4) hex.sgRow = r, hex.sgCol = c;
                if (ng == g + 1)
                    for (int k = 0; k < 8; ++k) {
                        const int v = kOrth[d] * kHexPattern[g][2 * k] + kOrth[d + 1] * kHexPattern[g][2 * k + 1];
                        const int h = kOrth[d + 2] * kHexPattern[g][2 * k] + kOrth[d + 3] * kHexPattern[g][2 * k + 1];
                        hex.offsets[r][c][0][k ^ (2 * g & d)] = h + v * width;
                        hex.offsets[r][c][1][k ^ (2 * g & d)] = h + v * kTile;
                    }
            }
        }
    return hex;
}

// One task's working memory, kept for a whole row of tiles.
struct TileBuffers {
    explicit TileBuffers(int ndir)
        : rgb(static_cast<std::size_t>(ndir) * kTilePixels),
          bounds(2 * static_cast<std::size_t>(kTilePixels)),
          yuv(3 * static_cast<std::size_t>(kTilePixels)),
          drv(static_cast<std::size_t>(ndir) * kTilePixels),
          homo(new std::uint8_t[static_cast<std::size_t>(ndir) * kTilePixels]) {}
    FilterBuffer<PixelRGB<float>> rgb;     // ndir direction buffers
    FilterBuffer<float> bounds;            // green minimum, then maximum, per tile pixel
    FilterBuffer<float> yuv;               // luma and chroma of one direction
    FilterBuffer<float> drv;               // second differences per direction
    std::unique_ptr<std::uint8_t[]> homo;  // homogeneity counts per direction
};

inline float channel(const PixelRGB<float>& p, int c) { return c == 0 ? p.r : c == 1 ? p.g : p.b; }
inline void setChannel(PixelRGB<float>& p, int c, float v) { (c == 0 ? p.r : c == 1 ? p.g : p.b) = v; }

// The border pass's pixels along every edge, band pixels wide, in a store of
// their own: rows above and below the middle whole, then the two ends of
// each middle row. Needs width and height of at least 2 * band.
class BorderBand {
public:
    BorderBand(int width, int height, int band)
        : width_(width),
          height_(height),
          band_(band),
          pixels_(2 * static_cast<std::size_t>(band) * width +
                  2 * static_cast<std::size_t>(band) * (height - 2 * band)) {}
    PixelRGB<float>& at(int row, int col) {
        const std::size_t w = static_cast<std::size_t>(width_);
        if (row < band_) return pixels_.get()[row * w + col];
        if (row >= height_ - band_) return pixels_.get()[(row - height_ + 2 * band_) * w + col];
        const std::size_t middle = 2 * band_ * w + static_cast<std::size_t>(row - band_) * 2 * band_;
        return pixels_.get()[middle + (col < band_ ? col : col - width_ + 2 * band_)];
    }

private:
    int width_, height_, band_;
    FilterBuffer<PixelRGB<float>> pixels_;
};

struct TileContext {
    const float* plane;
    PixelRGB<float>* out;
    int width;
    int height;
    const char (*pattern)[6];
    const Hexagons& hex;
    int passes;
    int ndir;
    // When given, the border band is read from here instead of out, and
    // output rows above sideRows go to side (width pixels a row).
    BorderBand* band = nullptr;
    PixelRGB<float>* side = nullptr;
    int sideRows = 0;
    int colourAt(int row, int col) const { return pattern[row % 6][col % 6]; }
    PixelRGB<float> bandPixel(int row, int col) const {
        return band ? band->at(row, col) : out[static_cast<std::size_t>(row) * width + col];
    }
    PixelRGB<float>* outRow(int row) const {
        return (row < sideRows ? side : out) + static_cast<std::size_t>(row) * width;
    }
};

void interpolateTile(const TileContext& t, TileBuffers& buf, int top, int left) {
    const int width = t.width;
    const int sgRow = t.hex.sgRow, sgCol = t.hex.sgCol;
    const int bottom = std::min(top + kTile, t.height - 3);
    const int right = std::min(left + kTile, t.width - 3);
    PixelRGB<float>* B = buf.rgb.get();
    auto dirBuf = [&](int d) { return B + static_cast<std::size_t>(d) * kTilePixels; };
    float* lo = buf.bounds.get();
    float* hi = lo + kTilePixels;
    auto at = [&](int row, int col) { return (row - top) * kTile + (col - left); };
    auto solitaryRow = [&](int row) { return (row - sgRow) % 3 == 0 ? 1 : 0; };

    // The samples in their own channel, in the first four directions. Sites
    // of the border band bring the border pass's colours along: the first
    // tiles' outer output rows and columns interpolate from them, and with
    // only their own channel the colours no step fills there would stay 0
    // (a flat grey plane would come back with dark pixels 6 in from the edge).
    std::memset(static_cast<void*>(B), 0, sizeof(PixelRGB<float>) * kTilePixels);
    for (int row = top; row < bottom; ++row) {
        const bool bandRow = row < kBand || row >= t.height - kBand;
        for (int col = left; col < right; ++col) {
            if (bandRow || col < kBand || col >= width - kBand)
                B[at(row, col)] = t.bandPixel(row, col);
            else
                setChannel(B[at(row, col)], t.colourAt(row, col), t.plane[static_cast<std::size_t>(row) * width + col]);
        }
    }
    for (int d = 1; d < 4; ++d) std::memcpy(static_cast<void*>(dirBuf(d)), B, sizeof(PixelRGB<float>) * kTilePixels);

    std::fill(lo, lo + kTilePixels, -FLT_MAX);
    std::fill(hi, hi + kTilePixels, FLT_MAX);
    // Green bounds: the extremes of the six greens around each non-green
    // site. The walk visits the two vertically paired sites in a row, which
    // share their hexagon's greens.
    for (int row = top; row < bottom; ++row) {
        float mn = FLT_MAX, mx = 0.0f;
        for (int col = left; col < right; ++col) {
            if (t.colourAt(row, col) == 1) {
                mn = FLT_MAX, mx = 0.0f;
                continue;
            }
            const float* p = t.plane + static_cast<std::size_t>(row) * width + col;
            const int* H = t.hex.offsets[row % 3][col % 3][0];
            if (mx == 0.0f)
                for (int k = 0; k < 6; ++k) mn = std::min(mn, p[H[k]]), mx = std::max(mx, p[H[k]]);
            lo[at(row, col)] = mn;
            hi[at(row, col)] = mx;
            switch ((row - sgRow) % 3) {
                case 1:
                    if (row < bottom - 1) ++row, --col;
                    break;
                case 2:
                    mn = FLT_MAX, mx = 0.0f;
                    col += 2;
                    if (col < right - 1 && row > top + 1) --row;
                    break;
                default: break;
            }
        }
    }

    // Green along four directions at every non-green site.
    for (int row = top; row < bottom; ++row)
        for (int col = left; col < right; ++col) {
            if (t.colourAt(row, col) == 1) continue;
            const float* p = t.plane + static_cast<std::size_t>(row) * width + col;
            const int* H = t.hex.offsets[row % 3][col % 3][0];
            float g[4];
            g[0] = (p[H[0]] + p[H[1]]) * (174.0f / 256) - (p[2 * H[0]] + p[2 * H[1]]) * (46.0f / 256);
            g[1] = p[H[3]] * (223.0f / 256) + p[H[2]] * (33.0f / 256) + (p[0] - p[-H[2]]) * (92.0f / 256);
            for (int c = 0; c < 2; ++c)
                g[2 + c] = (2 * p[0] - p[3 * H[4 + c]] - p[-3 * H[4 + c]]) * (33.0f / 256) +
                           p[-2 * H[4 + c]] * (92.0f / 256) + p[H[4 + c]] * (164.0f / 256);
            const int s = solitaryRow(row);
            const int i = at(row, col);
            for (int k = 0; k < 4; ++k) dirBuf(k ^ s)[i].g = limit(g[k], lo[i], hi[i]);
        }

    PixelRGB<float>* C = B;  // the current four directions
    for (int pass = 0; pass < t.passes; ++pass) {
        if (pass == 1) {
            C = dirBuf(4);
            std::memcpy(static_cast<void*>(C), B, sizeof(PixelRGB<float>) * 4 * kTilePixels);
        }
        auto cur = [&](int d) { return C + static_cast<std::size_t>(d) * kTilePixels; };

        // Green again, from the interpolated values of closer sites.
        if (pass > 0)
            for (int row = top + 2; row < bottom - 2; ++row)
                for (int col = left + 2; col < right - 2; ++col) {
                    const int f = t.colourAt(row, col);
                    if (f == 1) continue;
                    const int* H = t.hex.offsets[row % 3][col % 3][1];
                    const int i = at(row, col);
                    for (int d = 3; d < 6; ++d) {
                        PixelRGB<float>* P = cur((d - 2) ^ solitaryRow(row)) + i;
                        const float v = (P[-2 * H[d]].g + 2 * P[H[d]].g - channel(P[-2 * H[d]], f) -
                                         2 * channel(P[H[d]], f) + 3 * channel(P[0], f)) /
                                        3.0f;
                        P->g = limit(v, lo[i], hi[i]);
                    }
                }

        // Red and blue at the solitary greens.
        for (int row = (top - sgRow + 4) / 3 * 3 + sgRow; row < bottom - 2; row += 3)
            for (int col = (left - sgCol + 4) / 3 * 3 + sgCol; col < right - 2; col += 3) {
                int next = 0;
                PixelRGB<float>* P = cur(0) + at(row, col);
                int h = t.colourAt(row, col + 1);
                float diff[6] = {};
                float est[3][6] = {};
                for (int i = 1, d = 0; d < 6; ++d, i ^= kTile ^ 1, h ^= 2) {
                    for (int e = 0; e < 2; ++e, h ^= 2) {
                        const int o = i << e;
                        const float g = 2 * P->g - P[o].g - P[-o].g;
                        est[h][d] = g + channel(P[o], h) + channel(P[-o], h);
                        if (d > 1) {
                            const float q = P[o].g - P[-o].g - channel(P[o], h) + channel(P[-o], h);
                            diff[d] += q * q + g * g;
                        }
                    }
                    if (d > 1 && (d & 1) && diff[d - 1] < diff[d])
                        for (int c = 0; c < 3; c += 2) est[c][d] = est[c][d - 1];
                    if (d < 2 || (d & 1)) {
                        P->r = clampSample(est[0][d] / 2);
                        P->b = clampSample(est[2][d] / 2);
                        if (++next < 4) P = cur(next) + at(row, col);
                    }
                }
            }

        // Red at blue sites and blue at red ones.
        for (int row = top + 3; row < bottom - 3; ++row)
            for (int col = left + 3; col < right - 3; ++col) {
                const int f = 2 - t.colourAt(row, col);
                if (f == 1) continue;
                const int a = (row - sgRow) % 3 ? kTile : 1;
                const int h = 3 * (a ^ kTile ^ 1);
                for (int d = 0; d < 4; ++d) {
                    PixelRGB<float>* P = cur(d) + at(row, col);
                    const float g = P->g;
                    const bool along = d > 1 || ((d ^ a) & 1) ||
                                       std::abs(g - P[a].g) + std::abs(g - P[-a].g) <
                                           2 * (std::abs(g - P[h].g) + std::abs(g - P[-h].g));
                    const int i = along ? a : h;
                    setChannel(*P, f,
                               clampSample((channel(P[i], f) + channel(P[-i], f) + 2 * g - P[i].g - P[-i].g) / 2));
                }
            }

        // Red and blue inside the 2 x 2 green blocks.
        for (int row = top + 2; row < bottom - 2; ++row) {
            if ((row - sgRow) % 3 == 0) continue;
            for (int col = left + 2; col < right - 2; ++col) {
                if ((col - sgCol) % 3 == 0) continue;
                const int* H = t.hex.offsets[row % 3][col % 3][1];
                for (int d = 0; d < t.ndir && d < 8; d += 2) {
                    PixelRGB<float>* P = cur(d / 2) + at(row, col);
                    const PixelRGB<float>& n0 = P[H[d]];
                    const PixelRGB<float>& n1 = P[H[d + 1]];
                    if (H[d] + H[d + 1] != 0) {
                        const float g = 3 * P->g - 2 * n0.g - n1.g;
                        P->r = clampSample((g + 2 * n0.r + n1.r) / 3);
                        P->b = clampSample((g + 2 * n0.b + n1.b) / 3);
                    } else {
                        const float g = 2 * P->g - n0.g - n1.g;
                        P->r = clampSample((g + n0.r + n1.r) / 2);
                        P->b = clampSample((g + n0.b + n1.b) / 2);
                    }
                }
            }
        }
    }

    // Second differences of every direction in a luma/chroma space. The
    // planes, differences and counts reach 2, 3 and 4 sites into the tile:
    // the first output row and column of the outer tiles (3 in) read
    // counts from 1 to 5 in, and a narrower reach leaves them none, so the
    // outer rows and columns of the picture would average every direction
    // instead of choosing the homogeneous ones.
    int m = bottom - top, n = right - left;
    float* Y = buf.yuv.get();
    float* U = Y + kTilePixels;
    float* V = U + kTilePixels;
    for (int d = 0; d < t.ndir; ++d) {
        const PixelRGB<float>* src = dirBuf(d);
        for (int r = 2; r < m - 2; ++r)
            for (int c = 2; c < n - 2; ++c) {
                const int i = r * kTile + c;
                const PixelRGB<float>& p = src[i];
                const float y = 0.2627f * p.r + 0.678f * p.g + 0.0593f * p.b;
                Y[i] = y;
                U[i] = (p.b - y) * 0.56433f;
                V[i] = (p.r - y) * 0.67815f;
            }
        const int f = kDirectionStep[d & 3];
        float* dv = buf.drv.get() + static_cast<std::size_t>(d) * kTilePixels;
        for (int r = 3; r < m - 3; ++r)
            for (int c = 3; c < n - 3; ++c) {
                const int i = r * kTile + c;
                const float dy = 2 * Y[i] - Y[i + f] - Y[i - f];
                const float du = 2 * U[i] - U[i + f] - U[i - f];
                const float dw = 2 * V[i] - V[i + f] - V[i - f];
                dv[i] = dy * dy + du * du + dw * dw;
            }
    }

    // Homogeneity: how many of the 3 x 3 neighbours are within 8 times the
    // smoothest direction's difference.
    std::uint8_t* homo = buf.homo.get();
    std::memset(homo, 0, static_cast<std::size_t>(t.ndir) * kTilePixels);
    const float* drv = buf.drv.get();
    for (int r = 4; r < m - 4; ++r)
        for (int c = 4; c < n - 4; ++c) {
            const int i = r * kTile + c;
            float tr = FLT_MAX;
            for (int d = 0; d < t.ndir; ++d) tr = std::min(tr, drv[static_cast<std::size_t>(d) * kTilePixels + i]);
            tr *= 8;
            for (int d = 0; d < t.ndir; ++d) {
                const float* dd = drv + static_cast<std::size_t>(d) * kTilePixels + i;
                int count = 0;
                for (int v = -1; v <= 1; ++v)
                    for (int h = -1; h <= 1; ++h) count += dd[v * kTile + h] <= tr;
                homo[static_cast<std::size_t>(d) * kTilePixels + i] = static_cast<std::uint8_t>(count);
            }
        }

    // Each output pixel: the mean of the most homogeneous directions over
    // its 5 x 5 window, single-pass and refined estimates competing in pairs.
    if (t.height - top < kTile + 4) m = t.height - top + 2;
    if (t.width - left < kTile + 4) n = t.width - left + 2;
    const int c0 = std::min(left, 8);
    for (int r = std::min(top, 8); r < m - 8; ++r) {
        // Running 5-row column sums along the row.
        int colSum[8][kTile];
        for (int d = 0; d < t.ndir; ++d) {
            const std::uint8_t* hd = homo + static_cast<std::size_t>(d) * kTilePixels;
            for (int c = std::max(c0 - 2, 0); c < std::min(n - 6, kTile); ++c) {
                int s = 0;
                for (int v = -2; v <= 2; ++v) s += hd[(r + v) * kTile + c];
                colSum[d][c] = s;
            }
        }
        for (int c = c0; c < n - 8; ++c) {
            int hm[8];
            for (int d = 0; d < t.ndir; ++d)
                hm[d] = colSum[d][c - 2] + colSum[d][c - 1] + colSum[d][c] + colSum[d][c + 1] + colSum[d][c + 2];
            for (int d = 0; d < t.ndir - 4; ++d) {
                if (hm[d] < hm[d + 4])
                    hm[d] = 0;
                else if (hm[d] > hm[d + 4])
                    hm[d + 4] = 0;
            }
            int best = hm[0];
            for (int d = 1; d < t.ndir; ++d) best = std::max(best, hm[d]);
            best -= best >> 3;
            float sum[3] = {0, 0, 0};
            int count = 0;
            for (int d = 0; d < t.ndir; ++d)
                if (hm[d] >= best) {
                    const PixelRGB<float>& p = dirBuf(d)[r * kTile + c];
                    sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
                    ++count;
                }
            t.outRow(top + r)[left + c] = {sum[0] / count, sum[1] / count, sum[2] / count};
        }
    }
}

}  // namespace

namespace {

// The border pass, each pixel handed to store(row, col, pixel).
template <typename Store>
void borderPass(const float* plane, int band, int width, int height, const char pattern[6][6], const Store& store) {
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            if (col == band && row >= band && row < height - band) col = std::max(col, width - band);
            if (col >= width) break;
            float sum[3] = {0, 0, 0};
            int count[3] = {0, 0, 0};
            for (int y = std::max(row - 1, 0); y <= std::min(row + 1, height - 1); ++y)
                for (int x = std::max(col - 1, 0); x <= std::min(col + 1, width - 1); ++x) {
                    const int c = pattern[y % 6][x % 6];
                    sum[c] += plane[static_cast<std::size_t>(y) * width + x];
                    ++count[c];
                }
            const int own = pattern[row % 6][col % 6];
            const float v = plane[static_cast<std::size_t>(row) * width + col];
            // A colour missing from the neighbourhood (a corner of greens)
            // takes the site's own sample.
            float rgb[3];
            for (int c = 0; c < 3; ++c) rgb[c] = c == own || count[c] == 0 ? v : sum[c] / count[c];
            if (own == 1 && count[0] == 0) rgb[0] = rgb[1] = rgb[2] = v;
            store(row, col, PixelRGB<float>{rgb[0], rgb[1], rgb[2]});
        }
}

}  // namespace

void interpolateXTransBorder(const float* plane, PixelRGB<float>* out, int band, int width, int height,
                             const char pattern[6][6]) {
    borderPass(plane, band, width, height, pattern, [&](int row, int col, const PixelRGB<float>& p) {
        out[static_cast<std::size_t>(row) * width + col] = p;
    });
}

namespace {

// The tile grid: rows of tiles from kFirstTile down, kTileStep apart.
struct TileGrid {
    TileGrid(int width, int height)
        : rows((height + 83) / kTileStep),
          columns(width - 19 > kFirstTile ? (width - 19 - kFirstTile + kTileStep - 1) / kTileStep : 0) {}
    int rows;
    int columns;
};

// Tiles [first, last) of the grid in row order, on all cores. Tiles read
// only the plane and the border band and write disjoint squares: any task
// takes any run of them. Runs of a few tiles keep every core busy where rows
// of tiles are fewer than cores.
using ThreadTileBuffers = tbb::enumerable_thread_specific<TileBuffers>;

void interpolateTiles(const TileContext& context, const TileGrid& grid, int first, int last,
                      ThreadTileBuffers& perThread) {
    constexpr int kTilesPerTask = 4;
    tbb::parallel_for(tbb::blocked_range<int>(first, last, kTilesPerTask), [&](const tbb::blocked_range<int>& tiles) {
        TileBuffers& buffers = perThread.local();
        for (int k = tiles.begin(); k < tiles.end(); ++k)
            interpolateTile(context, buffers, kFirstTile + kTileStep * (k / grid.columns),
                            kFirstTile + kTileStep * (k % grid.columns));
    });
}

}  // namespace

void interpolateXTrans(const float* plane, PixelRGB<float>* out, int width, int height, const char pattern[6][6],
                       int passes) {
    if (width < kMinFullSide || height < kMinFullSide) {
        interpolateXTransFast(plane, out, width, height, pattern);
        return;
    }
    interpolateXTransBorder(plane, out, kBand, width, height, pattern);
    const Hexagons hex = buildHexagons(pattern, width);
    const int ndir = passes <= 1 ? 4 : 8;
    const TileContext context{plane, out, width, height, pattern, hex, passes, ndir};
    const TileGrid grid(width, height);
    ThreadTileBuffers perThread([&] { return TileBuffers(ndir); });
    interpolateTiles(context, grid, 0, grid.rows * grid.columns, perThread);
}

void interpolateXTransOverPlane(PixelRGB<float>* out, int width, int height, const char pattern[6][6], int passes) {
    const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
    const std::size_t n = w * std::max(height, 0);
    const float* plane = reinterpret_cast<const float*>(out);
    if (width < kMinFullSide || height < kMinFullSide) {
        const std::vector<float> copy(plane, plane + n);
        interpolateXTransFast(copy.data(), out, width, height, pattern);
        return;
    }
    // Output row y covers plane rows 3y to 3y + 2. The border band waits in
    // a store of its own, and the first row of tiles, which reads plane rows
    // its own output would cover, writes its rows aside. The rows of tiles go
    // from the bottom up in groups, each run at once: a group's tiles cover
    // only plane rows below every row it and the groups above it read.
    BorderBand band(width, height, kBand);
    borderPass(plane, kBand, width, height, pattern,
               [&](int row, int col, const PixelRGB<float>& p) { band.at(row, col) = p; });
    const int sideRows = std::min(height, kFirstTile + kTile);
    FilterBuffer<PixelRGB<float>> side(w * sideRows);
    const Hexagons hex = buildHexagons(pattern, width);
    const int ndir = passes <= 1 ? 4 : 8;
    const TileContext context{plane, out, width, height, pattern, hex, passes, ndir, &band, side.get(), sideRows};
    const TileGrid grid(width, height);
    const auto top = [](int tileRow) { return kFirstTile + kTileStep * tileRow; };
    // The first plane row a row of tiles covers (height for none): its
    // output starts 8 rows below its top.
    const auto firstCovered = [&](int tileRow) {
        if (tileRow == 0) return height;
        const int y = std::max(top(tileRow) + 8, sideRows);
        return 3 * y >= height ? height : 3 * y;
    };
    // One past the last plane row a row of tiles reads: the hexagons reach
    // 3 rows past the tile, the bound leaves a margin.
    constexpr int kReach = 8;
    const auto readEnd = [&](int tileRow) { return std::min(height, top(tileRow) + kTile + kReach); };
    ThreadTileBuffers perThread([&] { return TileBuffers(ndir); });
    for (int last = grid.rows - 1; last >= 0;) {
        // A row of tiles after the first covers none of its own reads.
        int first = last;
        while (first > 0 && firstCovered(first - 1) >= readEnd(last)) --first;
        interpolateTiles(context, grid, first * grid.columns, (last + 1) * grid.columns, perThread);
        last = first - 1;
    }
    std::copy_n(side.get(), w * sideRows, out);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            if (col == kBand && row >= kBand && row < height - kBand) col = width - kBand;
            out[static_cast<std::size_t>(row) * w + col] = band.at(row, col);
        }
}

}  // namespace vusk
