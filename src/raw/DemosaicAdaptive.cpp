#include "raw/DemosaicAdaptive.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/AlignedMemory.h"
#include "raw/MosaicMirror.h"

namespace vusk {

namespace {

constexpr int TS = 160;      // tile side
constexpr int kBorder = 16;  // tile rim that is read, not written
constexpr int kTileStep = TS - 2 * kBorder;
constexpr int kTileSites = TS * TS;

constexpr float kScaleIn = 1.5259022e-5f;  // 1 / 65535
constexpr float kScaleOut = 65535.0f;
constexpr float kEps = 1e-5f;
constexpr float kEpsSq = 1e-10f;
constexpr float kRatioThreshold = 0.75f;  // arthresh
constexpr float kClip = 0.8f;
constexpr float kNyquistThreshold = 0.5f;
constexpr float kGaussOdd[4] = {0.14659728f, 0.103592716f, 0.073203616f, 0.036554355f};
constexpr float kGaussGrad[6] = {0.07384412f, 0.06207512f, 0.05218182f, 0.036874194f, 0.030997323f, 0.018413194f};
constexpr float kGaussQuincunx[4] = {0.169917f, 0.108947f, 0.069855f, 0.0287182f};
constexpr float kGaussEven[2] = {0.13719495f, 0.056402527f};
constexpr float kDiagNear = 1.325f, kDiagFar = 0.175f, kDiagSide = 0.075f;

// Neighbour offsets inside a tile.
constexpr int v1 = TS, v2 = 2 * TS;
constexpr int m1 = TS + 1, p1 = -TS + 1;  // down-right and up-right diagonals
constexpr int m2 = 2 * m1, p2 = 2 * p1;

// Halving and quartering: exact scalings by powers of two, and 0 stays 0.
inline float half(float x) { return x * 0.5f; }
inline float quarter(float x) { return x * 0.25f; }
inline float sq(float x) { return x * x; }
inline float median3(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }
inline float farther(float a, float b) { return std::fabs(0.5f - a) < std::fabs(0.5f - b) ? b : a; }

// The weighted sum over a site's rings of the same colour parity: the site,
// its diagonal neighbours, the sites two off along the axes and two off along
// the diagonals.
inline float quincunxSum(const float* e, int i, const float (&k)[4]) {
    return k[0] * e[i] + k[1] * (e[i - m1] + e[i + m1] + e[i - p1] + e[i + p1]) +
           k[2] * (e[i - v2] + e[i + v2] + e[i - 2] + e[i + 2]) +
           k[3] * (e[i - m2] + e[i + m2] + e[i - p2] + e[i + p2]);
}

// The tile planes, each named for what the stages keep in it: the mosaic and
// green; direction weights and gradient energy; the colour differences
// (plain, Hamilton-Adams, chosen and bounded) with their gradients and
// disagreement; the direction weight before and after its refinement;
// diagonal energies; Nyquist energies; the diagonal weight before and after;
// green minus colour at colour sites and both colour differences; the
// completed colour at colour sites; the Nyquist flags before and after their
// clean-up.
struct Planes {
    float *cfa, *green, *dirV, *dirH, *delSq;
    float *vcd, *hcd, *vcdAlt, *hcdAlt, *vcdC, *hcdC, *dginV, *dginH, *cdDiffSq;
    float *hvwt, *hvwtF, *diagM, *diagP, *nyqH2, *nyqV2, *pmwt, *pmwtF;
    float *dgrb, *dgrbR, *dgrbB, *rbint;
    unsigned char *nyquist, *nyquistClean;
};

// The working block: one zero-filled allocation on a cache-line boundary, cut
// into the planes.
class Workspace {
public:
    static constexpr std::size_t kAlign = 64;
    static constexpr std::size_t kPlaneBytes = sizeof(float) * kTileSites;

    Workspace() {
        // In the order of the members, which is the order in the block.
        float* Planes::*const floats[] = {
            &Planes::cfa,   &Planes::green,    &Planes::dirV,   &Planes::dirH,  &Planes::delSq, &Planes::vcd,
            &Planes::hcd,   &Planes::vcdAlt,   &Planes::hcdAlt, &Planes::vcdC,  &Planes::hcdC,  &Planes::dginV,
            &Planes::dginH, &Planes::cdDiffSq, &Planes::hvwt,   &Planes::hvwtF, &Planes::diagM, &Planes::diagP,
            &Planes::nyqH2, &Planes::nyqV2,    &Planes::pmwt,   &Planes::pmwtF, &Planes::dgrb,  &Planes::dgrbR,
            &Planes::dgrbB, &Planes::rbint,
        };
        constexpr std::size_t kFloatPlanes = std::size(floats);
        const std::size_t bytes = kAlign + kFloatPlanes * kPlaneBytes + 2 * kTileSites;
        storage_ = static_cast<unsigned char*>(alignedAlloc16(bytes));
        std::memset(storage_, 0, bytes);
        auto at = reinterpret_cast<std::uintptr_t>(storage_);
        unsigned char* base = reinterpret_cast<unsigned char*>((at + kAlign - 1) / kAlign * kAlign);
        for (std::size_t p = 0; p < kFloatPlanes; ++p)
            planes.*floats[p] = reinterpret_cast<float*>(base + p * kPlaneBytes);
        planes.nyquist = base + kFloatPlanes * kPlaneBytes;
        planes.nyquistClean = planes.nyquist + kTileSites;
    }
    ~Workspace() { alignedFree16(storage_); }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // What every tile starts from: no Nyquist flags and no refinement energies.
    void clearForTile() {
        std::memset(planes.nyquist, 0, 2 * kTileSites);
        std::memset(planes.nyqH2, 0, kPlaneBytes);
        std::memset(planes.nyqV2, 0, kPlaneBytes);
    }

    Planes planes;

private:
    unsigned char* storage_;
};

struct TileJob {
    int top, left;
};

// Each stage reads and writes the planes by name.
class TileDemosaic : private Planes {
public:
    TileDemosaic(const float* raw, float* redOut, float* greenOut, float* blueOut, int winx, int winy, int winw,
                 int winh, int ex, int ey)
        : raw_(raw),
          red_(redOut),
          green_(greenOut),
          blue_(blueOut),
          winx_(winx),
          winy_(winy),
          winw_(winw),
          winh_(winh),
          ex_(ex),
          ey_(ey) {}

    void run(const TileJob& job, Workspace& w) {
        top_ = job.top;
        left_ = job.left;
        const int bottom = std::min(top_ + TS, winy_ + winh_ + kBorder);
        const int right = std::min(left_ + TS, winx_ + winw_ + kBorder);
        rows_ = bottom - top_;
        cols_ = right - left_;
        w.clearForTile();
        static_cast<Planes&>(*this) = w.planes;
        load();
        gradients();
        diagonalEnergies();
        colourDifferences();
        varianceChoiceAndBounds();
        directionWeights();
        nyquistTest();
        nyquistCleanUp();
        nyquistAreas();
        greenAtColourSites();
        nyquistRefinement();
        diagonalCorrection();
        redBlueDifferences();
        output();
    }

private:
    bool isGreen(int rr, int cc) const { return (((cc ^ ex_) & 1) + ((rr ^ ey_) & 1)) == 1; }
    bool isRed(int rr, int cc) const { return (((cc ^ ex_) & 1) + ((rr ^ ey_) & 1)) == 0; }
    // fn(rr, cc, idx) for the sites of rows and columns [lo, size - lo).
    template <typename F>
    void forSites(int lo, F fn) const {
        for (int rr = lo; rr < rows_ - lo; ++rr)
            for (int cc = lo; cc < cols_ - lo; ++cc) fn(rr, cc, rr * TS + cc);
    }
    // The same over red and blue sites only.
    template <typename F>
    void forColourSites(int lo, F fn) const {
        for (int rr = lo; rr < rows_ - lo; ++rr)
            for (int cc = lo + (isGreen(rr, lo) ? 1 : 0); cc < cols_ - lo; cc += 2) fn(rr, cc, rr * TS + cc);
    }

    // Stage 2: the mosaic scaled to 0..1, mirrored beyond the window.
    void load() {
        for (int rr = 0; rr < rows_; ++rr) {
            const int y = mirrorIndex(top_ + rr - winy_, winh_);
            const float* src = raw_ + static_cast<std::size_t>(y) * winw_;
            for (int cc = 0; cc < cols_; ++cc) {
                const float v = src[mirrorIndex(left_ + cc - winx_, winw_)] * kScaleIn;
                cfa[rr * TS + cc] = v;
                green[rr * TS + cc] = v;
            }
        }
    }

    // Stage 3: direction weights and gradient energy.
    void gradients() {
        forSites(2, [&](int, int, int i) {
            const float delH = std::fabs(cfa[i + 1] - cfa[i - 1]);
            const float delV = std::fabs(cfa[i + v1] - cfa[i - v1]);
            dirV[i] = kEps + std::fabs(cfa[i + v2] - cfa[i]) + std::fabs(cfa[i] - cfa[i - v2]) + delV;
            dirH[i] = kEps + std::fabs(cfa[i + 2] - cfa[i]) + std::fabs(cfa[i] - cfa[i - 2]) + delH;
            delSq[i] = sq(delH) + sq(delV);
        });
    }

    // Stage 4: energy of the green samples along each diagonal at red and blue
    // sites (the four orthogonal neighbours are green, and so are their
    // diagonal neighbours).
    void diagonalEnergies() {
        forColourSites(4, [&](int, int, int i) {
            float em = 0.0f, ep = 0.0f;
            for (int n : {-1, 1, -v1, v1}) {
                em += sq(cfa[i + n] - cfa[i + n - m1]) + sq(cfa[i + n] - cfa[i + n + m1]);
                ep += sq(cfa[i + n] - cfa[i + n - p1]) + sq(cfa[i + n] - cfa[i + n + p1]);
            }
            diagM[i] = em;
            diagP[i] = ep;
        });
    }

    // Stage 5: vertical and horizontal colour differences by colour ratios and
    // by Hamilton-Adams, each side blended by the direction weights.
    void colourDifferences() {
        forSites(4, [&](int rr, int cc, int i) {
            const float c = cfa[i];
            // The neighbour's ratio to the mean of the second neighbour and the
            // site, each weighted by the other's direction weight.
            auto ratio = [&](int n, const float* dir) {
                return cfa[i + n] * (dir[i + 2 * n] + dir[i]) /
                       (dir[i + 2 * n] * (kEps + c) + dir[i] * (kEps + cfa[i + 2 * n]));
            };
            auto hamiltonAdams = [&](int n) { return cfa[i + n] + half(c - cfa[i + 2 * n]); };
            auto guess = [&](int n, const float* dir, float ha) {
                const float r = ratio(n, dir);
                return std::fabs(1.0f - r) < kRatioThreshold ? c * r : ha;
            };
            const float haU = hamiltonAdams(-v1), haD = hamiltonAdams(v1);
            const float haL = hamiltonAdams(-1), haR = hamiltonAdams(1);
            const float gU = guess(-v1, dirV, haU), gD = guess(v1, dirV, haD);
            const float gL = guess(-1, dirH, haL), gR = guess(1, dirH, haR);
            // The side with the larger gradient gets the smaller weight.
            const float vwt = dirV[i - v1] / (dirV[i - v1] + dirV[i + v1]);
            const float hwt = dirH[i - 1] / (dirH[i - 1] + dirH[i + 1]);
            const float gvHa = vwt * haD + (1.0f - vwt) * haU;
            const float ghHa = hwt * haR + (1.0f - hwt) * haL;
            float gv = vwt * gD + (1.0f - vwt) * gU;
            float gh = hwt * gR + (1.0f - hwt) * gL;
            // Near and above saturation ratios are unreliable.
            if (c > kClip || gvHa > kClip || ghHa > kClip) {
                gv = gvHa;
                gh = ghHa;
            }
            // Differences are green minus red or blue at every site.
            const float sign = isGreen(rr, cc) ? 1.0f : -1.0f;
            vcd[i] = sign * (c - gv);
            hcd[i] = sign * (c - gh);
            vcdAlt[i] = sign * (c - gvHa);
            hcdAlt[i] = sign * (c - ghHa);
            dginV[i] = std::min(sq(haU - haD), sq(gU - gD));
            dginH[i] = std::min(sq(haL - haR), sq(gL - gR));
        });
    }

    // Stage 6: per direction the estimate of the smaller spread, then the
    // difference bounded by the neighbours along the direction.
    void varianceChoiceAndBounds() {
        auto spread = [](float a, float b, float c) { return 3.0f * (a * a + b * b + c * c) - sq(a + b + c); };
        forSites(5, [&](int rr, int cc, int i) {
            float dv = vcd[i];
            if (spread(vcdAlt[i - v1], vcdAlt[i], vcdAlt[i + v1]) < spread(vcd[i - v1], vcd[i], vcd[i + v1]))
                dv = vcdAlt[i];
            float dh = hcd[i];
            if (spread(hcdAlt[i - 1], hcdAlt[i], hcdAlt[i + 1]) < spread(hcd[i - 1], hcd[i], hcd[i + 1]))
                dh = hcdAlt[i];
            const bool greenSite = isGreen(rr, cc);
            const float c = cfa[i];
            // e is the implied other value minus the site; at green sites the
            // other value is red or blue, so the difference is mirrored.
            auto bound = [&](float d, float n1, float n2) {
                const float e = greenSite ? -d : d;
                const float implied = c + e;
                const float toMedian = median3(implied, n1, n2) - c;
                float bounded = e;
                if (implied > 1.0f) {
                    bounded = toMedian;
                } else if (e > 0.0f) {
                    const float wt = 1.0f - 3.0f * e / (kEps + implied + c);
                    bounded = wt >= 0.0f ? wt * e + (1.0f - wt) * toMedian : toMedian;
                }
                return greenSite ? -bounded : bounded;
            };
            dv = bound(dv, cfa[i - v1], cfa[i + v1]);
            dh = bound(dh, cfa[i - 1], cfa[i + 1]);
            vcdC[i] = dv;
            hcdC[i] = dh;
            cdDiffSq[i] = sq(dv - dh);
        });
    }

    // Stage 7: the vertical weight at red and blue sites from the colour
    // difference variances, one-sided and centred.
    void directionWeights() {
        auto sided = [](const float* d, int i, int step) {
            const float mean = (d[i] + d[i + step] + d[i + 2 * step]) * (1.0f / 3.0f);
            return 2.0f * sq(d[i] - mean) + sq(d[i + step] - mean) + sq(d[i + 2 * step] - mean);
        };
        auto centred = [](const float* d, int i, int step) {
            const float mean = (d[i - 2 * step] + d[i - step] + d[i] + d[i + step] + d[i + 2 * step]) * 0.2f;
            return sq(d[i - 2 * step] - mean) + sq(d[i - step] - mean) + sq(d[i] - mean) + sq(d[i + step] - mean) +
                   sq(d[i + 2 * step] - mean);
        };
        forColourSites(7, [&](int, int, int i) {
            const float varV1 = kEpsSq + dginV[i] + std::min(sided(vcdC, i, -v1), sided(vcdC, i, v1));
            const float varH1 = kEpsSq + dginH[i] + std::min(sided(hcdC, i, -1), sided(hcdC, i, 1));
            const float wt1 = varH1 / (varV1 + varH1);
            const float varV2 = kEpsSq + centred(vcdC, i, v1) + dginV[i - v1] + dginV[i + v1];
            const float varH2 = kEpsSq + centred(hcdC, i, 1) + dginH[i - 1] + dginH[i + 1];
            const float wt2 = varH2 / (varV2 + varH2);
            const bool sameSide = (wt1 - 0.5f) * (wt2 - 0.5f) > 0.0f;
            hvwt[i] = sameSide && std::fabs(0.5f - wt2) > std::fabs(0.5f - wt1) ? wt2 : wt1;
        });
    }

    // Stage 8: colour-difference disagreement against gradient energy.
    void nyquistTest() {
        forColourSites(7, [&](int, int, int i) {
            const float disagreement = quincunxSum(cdDiffSq, i, kGaussOdd);
            const float energy =
                kGaussGrad[0] * delSq[i] +
                kGaussGrad[1] * (delSq[i - v1] + delSq[i + v1] + delSq[i - 1] + delSq[i + 1]) +
                kGaussGrad[2] * (delSq[i - m1] + delSq[i + m1] + delSq[i - p1] + delSq[i + p1]) +
                kGaussGrad[3] * (delSq[i - v2] + delSq[i + v2] + delSq[i - 2] + delSq[i + 2]) +
                kGaussGrad[4] * (delSq[i - v2 - 1] + delSq[i - v2 + 1] + delSq[i + v2 - 1] + delSq[i + v2 + 1] +
                                 delSq[i - v1 - 2] + delSq[i - v1 + 2] + delSq[i + v1 - 2] + delSq[i + v1 + 2]) +
                kGaussGrad[5] * (delSq[i - m2] + delSq[i + m2] + delSq[i - p2] + delSq[i + p2]);
            nyquist[i] = disagreement > kNyquistThreshold * energy ? 1 : 0;
        });
    }

    // Stage 9: a flag follows the majority of its quincunx neighbourhood.
    void nyquistCleanUp() {
        const unsigned char* f = nyquist;
        unsigned char* out = nyquistClean;
        forColourSites(8, [&](int, int, int i) {
            const int n =
                f[i] + f[i - m1] + f[i + m1] + f[i - p1] + f[i + p1] + f[i - v2] + f[i + v2] + f[i - 2] + f[i + 2];
            out[i] = n > 4 ? 1 : (n < 4 ? 0 : f[i]);
        });
    }

    // Stage 10: in Nyquist areas the weight comes from the variances over the
    // flagged sites among the 7 x 7 same-parity sites around.
    void nyquistAreas() {
        const unsigned char* flag = nyquistClean;
        forColourSites(8, [&](int rr, int cc, int i) {
            if (!flag[i]) return;
            float sumV = 0.0f, sumH = 0.0f, sqV = 0.0f, sqH = 0.0f, n = 0.0f;
            for (int dr = -6; dr <= 6; dr += 2) {
                const int r = rr + dr;
                if (r < 5 || r >= rows_ - 5) continue;
                for (int dc = -6; dc <= 6; dc += 2) {
                    const int c = cc + dc;
                    if (c < 5 || c >= cols_ - 5) continue;
                    const int j = r * TS + c;
                    if (!flag[j]) continue;
                    sumV += vcdC[j];
                    sumH += hcdC[j];
                    sqV += sq(vcdC[j]);
                    sqH += sq(hcdC[j]);
                    n += 1.0f;
                }
            }
            const float varV = kEpsSq + std::max(sqV - sq(sumV) / n, 0.0f);
            const float varH = kEpsSq + std::max(sqH - sq(sumH) / n, 0.0f);
            hvwt[i] = varH / (varV + varH);
        });
    }

    // Stage 11: green at red and blue sites.
    void greenAtColourSites() {
        forColourSites(8, [&](int, int, int i) {
            const float around = 0.25f * (hvwt[i - m1] + hvwt[i + m1] + hvwt[i - p1] + hvwt[i + p1]);
            const float wt = farther(hvwt[i], around);
            hvwtF[i] = wt;
            dgrb[i] = wt * vcdC[i] + (1.0f - wt) * hcdC[i];
            green[i] = cfa[i] + dgrb[i];
            if (nyquistClean[i]) {
                nyqH2[i] = sq(green[i] - half(cfa[i - 1] + cfa[i + 1]));
                nyqV2[i] = sq(green[i] - half(cfa[i - v1] + cfa[i + v1]));
            }
        });
    }

    // Stage 12: in Nyquist areas the blend follows the smoothed energies.
    void nyquistRefinement() {
        forColourSites(8, [&](int, int, int i) {
            if (!nyquistClean[i]) return;
            const float eh = quincunxSum(nyqH2, i, kGaussQuincunx), ev = quincunxSum(nyqV2, i, kGaussQuincunx);
            // Where horizontal averaging misses more, the vertical estimate wins.
            const float wt = (eh + kEpsSq) / (eh + ev + 2.0f * kEpsSq);
            dgrb[i] = wt * vcdC[i] + (1.0f - wt) * hcdC[i];
            green[i] = cfa[i] + dgrb[i];
        });
    }

    // Stage 13: where diagonal structure is more decisive than horizontal
    // against vertical, green is re-estimated with the site's value completed
    // by the other colour from the diagonals.
    void diagonalCorrection() {
        auto smooth = [](const float* e, int i) {
            return kGaussEven[0] * (e[i - m1] + e[i + m1] + e[i - p1] + e[i + p1]) +
                   kGaussEven[1] * (e[i - v2] + e[i + v2] + e[i - 2] + e[i + 2]);
        };
        forColourSites(8, [&](int, int, int i) {
            const float em = kEpsSq + smooth(diagM, i);
            const float ep = kEpsSq + smooth(diagP, i);
            pmwt[i] = em / (em + ep);  // weight of the plus diagonal
        });
        forColourSites(8, [&](int rr, int cc, int i) {
            const bool inner = rr >= 10 && rr < rows_ - 10 && cc >= 10 && cc < cols_ - 10;
            pmwtF[i] =
                inner ? farther(pmwt[i], 0.25f * (pmwt[i - m1] + pmwt[i + m1] + pmwt[i - p1] + pmwt[i + p1])) : pmwt[i];
            // The other colour along one diagonal, from the near site at n and the
            // site two further on (the own colour).
            auto along = [&](int n) {
                const float ratio = 2.0f * cfa[i + n] / (kEps + cfa[i] + cfa[i + 2 * n]);
                const float v = std::fabs(1.0f - ratio) < kRatioThreshold ? cfa[i] * ratio
                                                                          : cfa[i + n] + half(cfa[i] - cfa[i + 2 * n]);
                return v;
            };
            auto blend = [&](int n) {
                const float a = along(n), b = along(-n);
                const float wa =
                    1.0f / (kEps + std::fabs(cfa[i + n] - cfa[i + 3 * n]) + std::fabs(cfa[i] - cfa[i + 2 * n]));
                const float wb =
                    1.0f / (kEps + std::fabs(cfa[i - n] - cfa[i - 3 * n]) + std::fabs(cfa[i] - cfa[i - 2 * n]));
                float v = (wa * a + wb * b) / (wa + wb);
                v = std::min(v, 2.0f * std::max(cfa[i + n], cfa[i - n]));
                return std::min(v, 1.0f);
            };
            const float rbm = blend(m1), rbp = blend(p1);
            rbint[i] = half(cfa[i] + pmwtF[i] * rbp + (1.0f - pmwtF[i]) * rbm);
        });
        forColourSites(10, [&](int, int, int i) {
            // Saturated sites keep their Hamilton-Adams green.
            if (cfa[i] > kClip) return;
            if (std::fabs(0.5f - pmwtF[i]) < std::fabs(0.5f - hvwtF[i])) return;
            // Green's neighbours along each axis against the completed values.
            auto estimate = [&](int n) {
                const float ratio = 2.0f * cfa[i + n] / (kEps + rbint[i] + rbint[i + 2 * n]);
                return std::fabs(1.0f - ratio) < kRatioThreshold ? rbint[i] * ratio
                                                                 : cfa[i + n] + half(rbint[i] - rbint[i + 2 * n]);
            };
            const float gv = half(estimate(-v1) + estimate(v1));
            const float gh = half(estimate(-1) + estimate(1));
            const float lo = std::min({cfa[i - 1], cfa[i + 1], cfa[i - v1], cfa[i + v1]});
            const float hi = std::max({cfa[i - 1], cfa[i + 1], cfa[i - v1], cfa[i + v1]});
            const float gNew = std::clamp(hvwtF[i] * gv + (1.0f - hvwtF[i]) * gh, lo, hi);
            // The completed value is a blend of two colours: move green halfway.
            green[i] = half(green[i] + gNew);
            dgrb[i] = green[i] - cfa[i];
        });
    }

    // Stage 14: both colour differences at red and blue sites; the other colour's
    // from its four diagonal sites, extrapolated and weighted by smoothness.
    void redBlueDifferences() {
        forColourSites(14, [&](int rr, int cc, int i) {
            float num = 0.0f, den = 0.0f;
            for (int n : {-m1, m1, -p1, p1}) {
                // The sites beside the near one, in the two axis directions
                // pointing away from the centre.
                const int sideA = n == -m1 || n == -p1 ? -2 : 2;
                const int sideB = n == -m1 || n == p1 ? -v2 : v2;
                const float extrapolated = kDiagNear * dgrb[i + n] - kDiagFar * dgrb[i + 3 * n] -
                                           kDiagSide * (dgrb[i + n + sideA] + dgrb[i + n + sideB]);
                const float wt =
                    1.0f / (kEps + std::fabs(dgrb[i + n] - dgrb[i - n]) + std::fabs(dgrb[i + n] - dgrb[i + 3 * n]));
                num += wt * extrapolated;
                den += wt;
            }
            const float other = num / den;
            if (isRed(rr, cc)) {
                dgrbR[i] = dgrb[i];
                dgrbB[i] = other;
            } else {
                dgrbB[i] = dgrb[i];
                dgrbR[i] = other;
            }
        });
    }

    // Stage 15: the tile's inner part to the planes.
    void output() {
        for (int rr = kBorder; rr < rows_ - kBorder; ++rr) {
            const int y = top_ + rr - winy_;
            if (y < 0 || y >= winh_) continue;
            for (int cc = kBorder; cc < cols_ - kBorder; ++cc) {
                const int x = left_ + cc - winx_;
                if (x < 0 || x >= winw_) continue;
                const int i = rr * TS + cc;
                float r, b;
                if (isGreen(rr, cc)) {
                    const float wl = 1.0f - hvwtF[i - 1], wr = 1.0f - hvwtF[i + 1];
                    const float wu = hvwtF[i - v1], wd = hvwtF[i + v1];
                    const float sum = wl + wr + wu + wd;
                    if (sum > kEps) {
                        r = (wl * dgrbR[i - 1] + wr * dgrbR[i + 1] + wu * dgrbR[i - v1] + wd * dgrbR[i + v1]) / sum;
                        b = (wl * dgrbB[i - 1] + wr * dgrbB[i + 1] + wu * dgrbB[i - v1] + wd * dgrbB[i + v1]) / sum;
                    } else {
                        // Weights that cancel leave the plain mean.
                        r = quarter(dgrbR[i - 1] + dgrbR[i + 1] + dgrbR[i - v1] + dgrbR[i + v1]);
                        b = quarter(dgrbB[i - 1] + dgrbB[i + 1] + dgrbB[i - v1] + dgrbB[i + v1]);
                    }
                } else {
                    r = dgrbR[i];
                    b = dgrbB[i];
                }
                const std::size_t at = static_cast<std::size_t>(y) * winw_ + x;
                green_[at] = green[i] * kScaleOut;
                red_[at] = (green[i] - r) * kScaleOut;
                blue_[at] = (green[i] - b) * kScaleOut;
            }
        }
    }

    const float* raw_;
    float* red_;
    float* green_;
    float* blue_;
    int winx_, winy_, winw_, winh_, ex_, ey_;
    int top_ = 0, left_ = 0, rows_ = 0, cols_ = 0;
};

}  // namespace

void demosaicBayerTiledAdaptive(const float* raw, float* red, float* green, float* blue, int winx, int winy, int winw,
                                int winh, int ex, int ey) {
    if (raw == nullptr || winw <= 0 || winh <= 0) return;
    std::vector<TileJob> jobs;
    for (int top = winy - kBorder; top < winy + winh; top += kTileStep)
        for (int left = winx - kBorder; left < winx + winw; left += kTileStep) jobs.push_back({top, left});
    // Tiles write disjoint inner parts, so they run side by side, each thread
    // in its own working block.
    tbb::enumerable_thread_specific<std::unique_ptr<Workspace>> workspaces;
    tbb::parallel_for(std::size_t{0}, jobs.size(), [&](std::size_t j) {
        auto& ws = workspaces.local();
        if (!ws) ws = std::make_unique<Workspace>();
        TileDemosaic tile(raw, red, green, blue, winx, winy, winw, winh, ex, ey);
        tile.run(jobs[j], *ws);
    });
}

}  // namespace vusk
