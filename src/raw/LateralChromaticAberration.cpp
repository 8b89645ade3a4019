#include "raw/LateralChromaticAberration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/AlignedMemory.h"
#include "raw/LateralChromaticAberrationShift.h"
#include "raw/MosaicMirror.h"

namespace vusk {

namespace {

constexpr int kTile = 128;
constexpr int kBorder = 8;
constexpr int kTileStep = kTile - 2 * kBorder;  // 112
// Half-tile arrays hold one entry per red or blue site: site (rr, cc) at
// (128 rr + cc) / 2, so two tile rows are kTile entries and two columns one.
constexpr int kHalfTile = kTile * kTile / 2;
constexpr float kScaleIn = 1.0f / 65535.0f;
constexpr float kScaleOut = 65535.0f;
constexpr float kEps = 1e-5f;
constexpr float kEps2 = 1e-10f;
constexpr float kNoShift = 17.0f;
constexpr float kUsableShift = 2.0f;
constexpr int kMaxOrder = 4;
constexpr int kMaxTerms = kMaxOrder * kMaxOrder;
constexpr int kFullFitBlocks = 32;
constexpr int kMinBlocks = 10;
constexpr std::size_t kCacheLine = 64;

enum { kRed = 0, kBlue = 1 };
enum { kVertical = 0, kHorizontal = 1 };

// The tile's arrays, each starting on a cache line, one cache line apart.
class TileBlock {
public:
    static constexpr int kArrays = 7;

    TileBlock() {
        const std::size_t bytes = kCacheLine + sizeof(float) * kTile * kTile +
                                  kArrays * (sizeof(float) * kHalfTile + kCacheLine) + kCacheLine;
        storage_ = static_cast<unsigned char*>(alignedAlloc16(bytes));
        auto at = reinterpret_cast<std::uintptr_t>(storage_);
        at = (at + kCacheLine - 1) / kCacheLine * kCacheLine;
        green = reinterpret_cast<float*>(at);
        at += sizeof(float) * kTile * kTile + kCacheLine;
        float** halves[kArrays] = {&rb, &hv, &hh, &lv, &lh, &sv, &sh};
        for (float** h : halves) {
            *h = reinterpret_cast<float*>(at);
            at += sizeof(float) * kHalfTile + kCacheLine;
        }
    }
    ~TileBlock() { alignedFree16(storage_); }
    TileBlock(const TileBlock&) = delete;
    TileBlock& operator=(const TileBlock&) = delete;

    void clear() {
        std::memset(green, 0, sizeof(float) * kTile * kTile);
        for (float* h : {rb, hv, hh, lv, lh, sv, sh}) std::memset(h, 0, sizeof(float) * kHalfTile);
    }

    float* green;  // every site; at red and blue sites the interpolated green
    float* rb;     // the site's own colour at red and blue sites
    // Measures at red and blue sites; in the correction pass hv holds green at
    // the shifted points and hh the colour differences there.
    float* hv;
    float* hh;
    float* lv;
    float* lh;
    float* sv;
    float* sh;

private:
    unsigned char* storage_;
};

struct Tile {
    int top, left;  // tile origin in plane coordinates
    int rr1, cc1;   // tile rows and columns
    int vblock, hblock;
};

// The plane seen through mirrored borders: rows and columns beyond an edge
// mirror about it (the edge itself not repeated), so parities are kept.
struct PlaneView {
    const float* plane;
    int width, height, width2;
    std::array<std::array<int, 2>, 2> pattern;

    int row(int r) const { return mirrorIndex(r, height); }
    int column(int c) const { return mirrorIndex(c, width2); }
    // Column W of an odd-width plane lies outside it: its same-colour
    // neighbour two to the left stands in.
    float sample(int r, int c) const { return plane[static_cast<std::size_t>(r) * width + (c == width ? c - 2 : c)]; }
    int colour(int r, int c) const { return pattern[r & 1][c & 1]; }
    bool isGreen(int r, int c) const { return colour(r, c) == 1; }
    // Index of a red or blue site in the half-plane buffers.
    std::size_t halfIndex(int r, int c) const { return (static_cast<std::size_t>(r) * width2 + c) / 2; }
};

inline int tileIndex(int rr, int cc) { return rr * kTile + cc; }
inline int halfTileIndex(int rr, int cc) { return (rr * kTile + cc) >> 1; }
// First red or blue column at or after start (start even) of tile row rr.
inline int firstColourColumn(const PlaneView& view, int rr, int start) { return start + (view.colour(rr, 2) & 1); }

std::vector<Tile> tilesOf(int width2, int height) {
    std::vector<Tile> tiles;
    for (int top = -kBorder; top < height; top += kTileStep)
        for (int left = -kBorder; left < width2; left += kTileStep) {
            const int bottom = std::min(top + kTile, height + kBorder);
            const int right = std::min(left + kTile, width2 + kBorder);
            tiles.push_back({top, left, bottom - top, right - left, (top + kBorder) / kTileStep + 1,
                             (left + kBorder) / kTileStep + 1});
        }
    return tiles;
}

// Step 4: the tile's samples, scaled to 0..1, by their colour; with
// greenAtColour the green of red and blue sites from the plane-wide estimate.
void loadTile(const PlaneView& view, const Tile& t, TileBlock& b, const float* greenAtColour) {
    b.clear();
    for (int rr = 0; rr < t.rr1; ++rr) {
        const int pr = view.row(t.top + rr);
        for (int cc = 0; cc < t.cc1; ++cc) {
            const int pc = view.column(t.left + cc);
            const float v = view.sample(pr, pc) * kScaleIn;
            if (view.isGreen(rr, cc)) {
                b.green[tileIndex(rr, cc)] = v;
            } else {
                b.rb[halfTileIndex(rr, cc)] = v;
                if (greenAtColour != nullptr) b.green[tileIndex(rr, cc)] = greenAtColour[view.halfIndex(pr, pc)];
            }
        }
    }
}

// Step 5: green at red and blue sites from the four directions, each weighted
// by the inverse square of its gradients.
void interpolateGreen(const PlaneView& view, const Tile& t, TileBlock& b) {
    const float* g = b.green;
    const float* c = b.rb;
    for (int rr = 3; rr < t.rr1 - 3; ++rr) {
        for (int cc = view.isGreen(rr, 3) ? 4 : 3; cc < t.cc1 - 3; cc += 2) {
            const int i = tileIndex(rr, cc);
            const int h = halfTileIndex(rr, cc);
            auto weight = [](float d) { return 1.0f / ((kEps + d) * (kEps + d)); };
            const float vert = std::fabs(g[i - kTile] - g[i + kTile]);
            const float horiz = std::fabs(g[i - 1] - g[i + 1]);
            const float wu = weight(vert + std::fabs(c[h] - c[h - kTile]) + std::fabs(g[i - kTile] - g[i - 3 * kTile]));
            const float wd = weight(vert + std::fabs(c[h] - c[h + kTile]) + std::fabs(g[i + kTile] - g[i + 3 * kTile]));
            const float wl = weight(horiz + std::fabs(c[h] - c[h - 1]) + std::fabs(g[i - 1] - g[i - 3]));
            const float wr = weight(horiz + std::fabs(c[h] - c[h + 1]) + std::fabs(g[i + 1] - g[i + 3]));
            b.green[i] = (wu * g[i - kTile] + wd * g[i + kTile] + wl * g[i - 1] + wr * g[i + 1]) / (wu + wd + wl + wr);
        }
    }
}

// The part of a tile this tile alone writes back: rows and columns 8 .. size - 9
// that lie inside the plane (tiles overlap by 16, so these parts tile the plane).
template <typename F>
void forEachCoreColourSite(const PlaneView& view, const Tile& t, F fn) {
    for (int rr = kBorder; rr < t.rr1 - kBorder; ++rr) {
        const int pr = t.top + rr;
        if (pr < 0 || pr >= view.height) continue;
        for (int cc = firstColourColumn(view, rr, kBorder); cc < t.cc1 - kBorder; cc += 2) {
            const int pc = t.left + cc;
            if (pc < 0 || pc >= view.width2) continue;
            fn(rr, cc, view.halfIndex(pr, pc));
        }
    }
}

struct BlockMeasure {
    float shift[2][2];  // [colour][direction]
    float weight;
};

// Step 6: the block's shift of red and blue against green in both directions.
BlockMeasure measureBlock(const PlaneView& view, const Tile& t, TileBlock& b) {
    const float* g = b.green;
    const float* c = b.rb;
    for (int rr = 4; rr < t.rr1 - 4; ++rr) {
        for (int cc = firstColourColumn(view, rr, 4); cc < t.cc1 - 4; cc += 2) {
            const int i = tileIndex(rr, cc);
            const int h = halfTileIndex(rr, cc);
            auto d = [&](int gi, int ci) { return g[gi] - c[ci]; };
            const float dx = d(i, h);
            const float dUp = d(i - 4 * kTile, h - 2 * kTile), dDown = d(i + 4 * kTile, h + 2 * kTile);
            const float dLeft = d(i - 4, h - 2), dRight = d(i + 4, h + 2);
            b.hv[h] = std::fabs(std::fabs(dx - dDown) + std::fabs(dUp - dx) - std::fabs(dUp - dDown));
            b.hh[h] = std::fabs(std::fabs(dx - dRight) + std::fabs(dLeft - dx) - std::fabs(dLeft - dRight));
            const float gv = 2.0f * g[i] + g[i + 2 * kTile] + g[i - 2 * kTile];
            const float cv = 2.0f * c[h] + c[h + kTile] + c[h - kTile];
            const float gh = 2.0f * g[i] + g[i + 2] + g[i - 2];
            const float ch = 2.0f * c[h] + c[h + 1] + c[h - 1];
            b.lv[h] = 0.25f * std::fabs(gv - cv);
            b.lh[h] = 0.25f * std::fabs(gh - ch);
            b.sv[h] = 0.25f * gv + 0.25f * cv;
            b.sh[h] = 0.25f * gh + 0.25f * ch;
        }
    }

    double a[2][3][2] = {};  // [direction][term][colour]
    for (int rr = 8; rr < t.rr1 - 8; ++rr) {
        for (int cc = firstColourColumn(view, rr, 8); cc < t.cc1 - 8; cc += 2) {
            const int i = tileIndex(rr, cc);
            const int h = halfTileIndex(rr, cc);
            const int k = view.colour(rr, cc) == 2 ? kBlue : kRed;
            const float dc = c[h] - g[i];
            const float gv = (g[i + kTile] - g[i - kTile]) +
                             0.3f * (g[i + kTile + 1] - g[i - kTile + 1] + g[i + kTile - 1] - g[i - kTile - 1]);
            const float svSum = b.sv[h - kTile] + b.sv[h + kTile];
            const float wv = (b.hv[h] + 0.5f * (b.hv[h - 1] + b.hv[h + 1])) * svSum /
                             (kEps + 0.1f * svSum + b.lv[h - kTile] + b.lv[h + kTile]);
            a[kVertical][0][k] += wv * dc * dc;
            a[kVertical][1][k] += wv * gv * dc;
            a[kVertical][2][k] += wv * gv * gv;
            const float gh = (g[i + 1] - g[i - 1]) +
                             0.3f * (g[i + kTile + 1] - g[i + kTile - 1] + g[i - kTile + 1] - g[i - kTile - 1]);
            const float shSum = b.sh[h - 1] + b.sh[h + 1];
            const float wh = (b.hh[h] + 0.5f * (b.hh[h - kTile] + b.hh[h + kTile])) * shSum /
                             (kEps + 0.1f * shSum + b.lh[h - 1] + b.lh[h + 1]);
            a[kHorizontal][0][k] += wh * dc * dc;
            a[kHorizontal][1][k] += wh * gh * dc;
            a[kHorizontal][2][k] += wh * gh * gh;
        }
    }

    BlockMeasure m{};
    for (int k : {kRed, kBlue})
        for (int dir : {kVertical, kHorizontal}) {
            const double a0 = a[dir][0][k] * 0.25;
            const double a1 = a[dir][1][k] * 0.25 * 0.3125;
            const double a2 = a[dir][2][k] * 0.25 * 0.09765625;
            if (a2 > kEps2) {
                m.shift[k][dir] = static_cast<float>(a1 / a2);
                m.weight = static_cast<float>(a2 / (kEps + a0));
            } else {
                m.shift[k][dir] = kNoShift;
                m.weight = 0.0f;
            }
        }
    return m;
}

// Step 11: red and blue moved by the tile's shifts, written to corrected.
void correctTile(const PlaneView& view, const Tile& t, TileBlock& b, const float shifts[2][2], float* corrected) {
    struct Step {
        int fv, cv, fh, ch;  // green at the shifted point: whole steps towards the shift
        float tv, th;
        int nearV, farV, nearH, farH;  // same-colour sites around the point the difference came from
        float uv, uh;                  // its place between them
    };
    Step steps[2];
    for (int k : {kRed, kBlue}) {
        const float v = shifts[k][kVertical];
        const float hz = shifts[k][kHorizontal];
        Step& s = steps[k];
        // Near and far whole steps counted from 0 in the shift's direction, and
        // the fraction beyond the near one, so green is read at the shifted point
        // for either sign.
        auto split = [](float shift, int& nearStep, int& farStep, float& fraction) {
            nearStep = static_cast<int>(std::trunc(shift));
            farStep = shift == std::trunc(shift) ? nearStep : nearStep + (shift > 0.0f ? 1 : -1);
            fraction = std::fabs(shift - std::trunc(shift));
        };
        split(v, s.fv, s.cv, s.tv);
        split(hz, s.fh, s.ch, s.th);
        // The difference measured at a site belongs to the point one shift
        // further on; the site's own difference lies one shift back, between
        // the same-colour sites (two samples apart) that bracket it, at half
        // the shift's length from the site on the side away from the shift.
        // The place is measured from the site for either sign: measured from
        // the floor of a negative shift it would be the complement (0.35
        // instead of 0.15 of the step for -0.3) and read the difference up to
        // a sample away from its point (0.4 for -0.3), a visible fringe. Only the fraction of the
        // shift would misplace it by whole samples beyond one sample of shift.
        // Beyond two same-colour steps (only manual amounts reach there) the
        // farther site stands in.
        auto bracket = [](float shift, int& nearStep, int& farStep, float& place) {
            const float length = std::fabs(shift);
            const int sign = shift > 0.0f ? 1 : -1;
            const int pairs = std::min(static_cast<int>(length / 2.0f), 1);
            nearStep = sign * 2 * pairs;
            farStep = nearStep + sign * 2;
            place = std::min(0.5f * (length - 2.0f * static_cast<float>(pairs)), 1.0f);
        };
        bracket(v, s.nearV, s.farV, s.uv);
        bracket(hz, s.nearH, s.farH, s.uh);
    }
    const float* g = b.green;
    float* c = b.rb;
    float* gs = b.hv;
    float* diff = b.hh;
    // Shifts beyond the tile border (only manual amounts reach them) read its edge.
    auto green = [&](int rr, int cc) {
        return g[tileIndex(std::clamp(rr, 0, t.rr1 - 1), std::clamp(cc, 0, t.cc1 - 1))];
    };
    for (int rr = 4; rr < t.rr1 - 4; ++rr) {
        for (int cc = firstColourColumn(view, rr, 4); cc < t.cc1 - 4; cc += 2) {
            const Step& s = steps[view.colour(rr, cc) == 2 ? kBlue : kRed];
            const float low =
                green(rr + s.fv, cc + s.fh) + s.th * (green(rr + s.fv, cc + s.ch) - green(rr + s.fv, cc + s.fh));
            const float high =
                green(rr + s.cv, cc + s.fh) + s.th * (green(rr + s.cv, cc + s.ch) - green(rr + s.cv, cc + s.fh));
            const int h = halfTileIndex(rr, cc);
            gs[h] = low + s.tv * (high - low);
            diff[h] = gs[h] - c[h];
        }
    }
    for (int rr = 8; rr < t.rr1 - 8; ++rr) {
        for (int cc = firstColourColumn(view, rr, 8); cc < t.cc1 - 8; cc += 2) {
            const Step& s = steps[view.colour(rr, cc) == 2 ? kBlue : kRed];
            const int i = tileIndex(rr, cc);
            const int h = halfTileIndex(rr - s.nearV, cc - s.nearH);
            const int hUp = halfTileIndex(rr - s.farV, cc - s.nearH);
            const int hSide = halfTileIndex(rr - s.nearV, cc - s.farH);
            const int hDiag = halfTileIndex(rr - s.farV, cc - s.farH);
            const int own = halfTileIndex(rr, cc);
            const float old = g[i] - c[own];
            const float f1 = diff[h] + s.uh * (diff[hSide] - diff[h]);
            const float f2 = diff[hUp] + s.uh * (diff[hDiag] - diff[hUp]);
            float interp = f1 + s.uv * (f2 - f1);
            const float value = g[i] - interp;
            if (std::fabs(value - c[own]) < 0.25f * (value + c[own])) {
                if (std::fabs(old) > std::fabs(interp)) c[own] = value;
            } else {
                const float p0 = 1.0f / (kEps + std::fabs(g[i] - gs[h]));
                const float p1 = 1.0f / (kEps + std::fabs(g[i] - gs[hSide]));
                const float p2 = 1.0f / (kEps + std::fabs(g[i] - gs[hUp]));
                const float p3 = 1.0f / (kEps + std::fabs(g[i] - gs[hDiag]));
                interp = (p0 * diff[h] + p1 * diff[hSide] + p2 * diff[hUp] + p3 * diff[hDiag]) / (p0 + p1 + p2 + p3);
                if (std::fabs(old) > std::fabs(interp)) c[own] = g[i] - interp;
            }
            if (!(old * interp >= 0.0f)) c[own] = g[i] - 0.5f * (old + interp);
        }
    }
    forEachCoreColourSite(
        view, t, [&](int rr, int cc, std::size_t at) { corrected[at] = c[halfTileIndex(rr, cc)] * kScaleOut; });
}

// The block grid's side: tiles plus an edge block on each side, one more when
// the padded side is a whole number of tile steps.
int blockGridSide(int paddedSide) {
    const float z = paddedSide % kTileStep == 0 ? 1.0f : 0.0f;
    return static_cast<int>(std::ceil(static_cast<float>(paddedSide) / kTileStep + 2.0f + z));
}

float median9(std::array<float, 9> v) {
    std::sort(v.begin(), v.end());
    return v[4];
}

template <typename F>
void forEachTile(const std::vector<Tile>& tiles, F fn) {
    tbb::enumerable_thread_specific<std::unique_ptr<TileBlock>> blocks;
    tbb::parallel_for(std::size_t{0}, tiles.size(), [&](std::size_t i) {
        auto& block = blocks.local();
        if (!block) block = std::make_unique<TileBlock>();
        fn(i, tiles[i], *block);
    });
}

}  // namespace

bool solveLinearSystem(int n, double* matrix, double* rightSide, double* solution) {
    auto a = [&](int r, int c) -> double& { return matrix[static_cast<std::size_t>(r) * n + c]; };
    for (int k = 0; k < n - 1; ++k) {
        int pivot = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a(i, k)) > std::fabs(a(pivot, k))) pivot = i;
        if (pivot != k) {
            for (int c = k; c < n; ++c) std::swap(a(k, c), a(pivot, c));
            std::swap(rightSide[k], rightSide[pivot]);
        }
        if (a(k, k) == 0.0) return false;
        for (int i = k + 1; i < n; ++i) {
            const double f = a(i, k) / a(k, k);
            for (int c = k; c < n; ++c) a(i, c) -= f * a(k, c);
            rightSide[i] -= f * rightSide[k];
        }
    }
    // Elimination leaves the last pivot unchecked; a zero there is singular too.
    if (n > 0 && a(n - 1, n - 1) == 0.0) return false;
    for (int k = n - 1; k >= 0; --k) {
        double sum = rightSide[k];
        for (int i = k + 1; i < n; ++i) sum -= a(k, i) * solution[i];
        solution[k] = sum / a(k, k);
    }
    return true;
}

void correctLateralCAManual(double redAmount, double blueAmount, float* plane, std::uint32_t width,
                            std::uint32_t height, const FilterColourFn& filterColour) {
    correctLateralCA(false, redAmount, blueAmount, 0.0, plane, width, height, filterColour);
}

void correctLateralCA(bool automatic, double redAmount, double blueAmount, double outlierFactor, float* plane,
                      std::uint32_t width, std::uint32_t height, const FilterColourFn& filterColour) {
    PlaneView view{};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            view.pattern[r][c] = filterColour(r, c);
            if (view.pattern[r][c] == 3) {
                std::printf("CA correction supports only RGB Colour filter arrays\n");
                return;
            }
        }
    // Mirroring needs a second row and column on each side of the edge.
    if (plane == nullptr || width < 3 || height < 3 || width > (1u << 30) || height > (1u << 30)) return;
    const int W = static_cast<int>(width);
    const int H = static_cast<int>(height);
    const int W2 = W + (W & 1);
    view.plane = plane;
    view.width = W;
    view.height = H;
    view.width2 = W2;

    const std::size_t halfPlane = static_cast<std::size_t>(W2) * H / 2;
    std::vector<float> greenAtColour(halfPlane, 0.0f);
    std::vector<float> corrected(halfPlane, 0.0f);
    const int vblsz = blockGridSide(H + 2 * kBorder);
    const int hblsz = blockGridSide(W2 + 2 * kBorder);
    std::vector<float> blockWeight(static_cast<std::size_t>(vblsz) * hblsz, 0.0f);
    std::vector<std::array<std::array<float, 2>, 2>> blockShift(static_cast<std::size_t>(vblsz) * hblsz);
    for (auto& s : blockShift) s = {};
    auto block = [hblsz](int v, int h) { return static_cast<std::size_t>(v) * hblsz + h; };

    const std::vector<Tile> tiles = tilesOf(W2, H);
    // Green at every red and blue site of the plane, and in automatic mode each
    // block's shift. Both passes read green from this estimate, so the rims
    // that shifts reach hold computed green in manual mode too.
    forEachTile(tiles, [&](std::size_t, const Tile& t, TileBlock& b) {
        loadTile(view, t, b, nullptr);
        interpolateGreen(view, t, b);
        forEachCoreColourSite(view, t,
                              [&](int rr, int cc, std::size_t at) { greenAtColour[at] = b.green[tileIndex(rr, cc)]; });
        if (!automatic) return;
        const BlockMeasure m = measureBlock(view, t, b);
        const std::size_t at = block(t.vblock, t.hblock);
        blockWeight[at] = m.weight;
        for (int k : {kRed, kBlue})
            for (int d : {kVertical, kHorizontal}) blockShift[at][k][d] = m.shift[k][d];
    });

    double coefficients[2][2][kMaxTerms] = {};
    int order = kMaxOrder;
    if (automatic) {
        // Statistics of the usable shifts, in tile order.
        double sum[2][2] = {}, sumSq[2][2] = {}, variance[2][2] = {};
        int count[2][2] = {};
        for (const Tile& t : tiles)
            for (int k : {kRed, kBlue})
                for (int d : {kVertical, kHorizontal}) {
                    const float s = blockShift[block(t.vblock, t.hblock)][k][d];
                    if (std::fabs(s) < kUsableShift) {
                        sum[d][k] += s;
                        sumSq[d][k] += static_cast<double>(s) * s;
                        ++count[d][k];
                    }
                }
        bool off = false;
        for (int d : {kVertical, kHorizontal})
            for (int k : {kRed, kBlue}) {
                if (count[d][k] == 0) {
                    std::printf("blockdenom vanishes \n");
                    off = true;
                    break;
                }
                const double mean = sum[d][k] / count[d][k];
                variance[d][k] = sumSq[d][k] / count[d][k] - mean * mean;
            }
        if (off) return;

        // The grid's edge blocks repeat the shifts two blocks in.
        for (int v = 1; v < vblsz - 1; ++v) {
            blockShift[block(v, 0)] = blockShift[block(v, 2)];
            blockShift[block(v, hblsz - 1)] = blockShift[block(v, hblsz - 3)];
        }
        for (int h = 0; h < hblsz; ++h) {
            blockShift[block(0, h)] = blockShift[block(2, h)];
            blockShift[block(vblsz - 1, h)] = blockShift[block(vblsz - 3, h)];
        }

        // Normal equations of the polynomial fit over the qualifying blocks.
        std::vector<double> normal(2 * 2 * kMaxTerms * kMaxTerms, 0.0);
        std::vector<double> right(2 * 2 * kMaxTerms, 0.0);
        auto normalAt = [&](int k, int d) { return normal.data() + (k * 2 + d) * kMaxTerms * kMaxTerms; };
        auto rightAt = [&](int k, int d) { return right.data() + (k * 2 + d) * kMaxTerms; };
        int qualifying[2] = {};
        for (int v = 1; v < vblsz - 1; ++v)
            for (int h = 1; h < hblsz - 1; ++h)
                for (int k : {kRed, kBlue}) {
                    float m[2];
                    for (int d : {kVertical, kHorizontal}) {
                        std::array<float, 9> around{};
                        int n = 0;
                        for (int dv = -1; dv <= 1; ++dv)
                            for (int dh = -1; dh <= 1; ++dh) around[n++] = blockShift[block(v + dv, h + dh)][k][d];
                        m[d] = median9(around);
                    }
                    if (m[kVertical] * m[kVertical] > outlierFactor * variance[kVertical][k] ||
                        m[kHorizontal] * m[kHorizontal] > outlierFactor * variance[kHorizontal][k])
                        continue;
                    ++qualifying[k];
                    const double w = blockWeight[block(v, h)];
                    double vp[2 * kMaxOrder], hp[2 * kMaxOrder];
                    vp[0] = hp[0] = 1.0;
                    for (int e = 1; e < 2 * kMaxOrder; ++e) {
                        vp[e] = vp[e - 1] * v;
                        hp[e] = hp[e - 1] * h;
                    }
                    for (int d : {kVertical, kHorizontal}) {
                        double* a = normalAt(k, d);
                        double* b = rightAt(k, d);
                        for (int i = 0; i < kMaxOrder; ++i)
                            for (int j = 0; j < kMaxOrder; ++j) {
                                const int row = i * kMaxOrder + j;
                                b[row] += w * vp[i] * hp[j] * m[d];
                                for (int p = 0; p < kMaxOrder; ++p)
                                    for (int q = 0; q < kMaxOrder; ++q)
                                        a[row * kMaxTerms + p * kMaxOrder + q] += w * vp[i + p] * hp[j + q];
                            }
                    }
                }
        const int fewest = std::min(qualifying[kRed], qualifying[kBlue]);
        if (fewest < kFullFitBlocks) order = 2;
        if (fewest < kMinBlocks) {
            std::printf("numblox = %d \n", fewest);
            return;
        }
        const int terms = order * order;
        for (int k : {kRed, kBlue})
            for (int d : {kVertical, kHorizontal}) {
                // The terms of the chosen order within the full-order equations.
                double a[kMaxTerms * kMaxTerms], b[kMaxTerms];
                for (int r = 0; r < terms; ++r) {
                    const int full = (r / order) * kMaxOrder + r % order;
                    b[r] = rightAt(k, d)[full];
                    for (int c = 0; c < terms; ++c)
                        a[r * terms + c] = normalAt(k, d)[full * kMaxTerms + (c / order) * kMaxOrder + c % order];
                }
                if (!solveLinearSystem(terms, a, b, coefficients[k][d])) {
                    std::printf(
                        "CA correction pass failed -- can't solve linear equations for colour %d direction %d...\n", k,
                        d);
                    off = true;
                }
            }
        if (off) return;
    }

    forEachTile(tiles, [&](std::size_t, const Tile& t, TileBlock& b) {
        loadTile(view, t, b, greenAtColour.data());
        float shifts[2][2];
        for (int k : {kRed, kBlue})
            for (int d : {kVertical, kHorizontal}) {
                const double amount = k == kRed ? redAmount : blueAmount;
                shifts[k][d] =
                    automatic ? fittedLateralCAShift(coefficients[k][d], order, t.vblock, t.hblock)
                              : manualLateralCAShift(amount, d == kVertical, t.vblock, t.hblock, vblsz, hblsz, H, W2);
            }
        correctTile(view, t, b, shifts, corrected.data());
    });

    for (int r = 0; r < H; ++r)
        for (int c = view.colour(r, 0) & 1; c < W; c += 2)
            plane[static_cast<std::size_t>(r) * W + c] = corrected[view.halfIndex(r, c)];
}

}  // namespace vusk
