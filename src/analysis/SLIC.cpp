/*
 * Divides an image of packed pixels into superpixels and paints their borders. A run passes from
 * startRun, which stores the size, marks the pixels unlabelled and prepares the CIELAB planes and
 * a gradient, through a seed layout nudged towards flat spots, to finishRun, which clusters and
 * then relabels connected regions. The seed and clustering steps read the size and the planes from
 * the object, so they need that preparation first, while seeds, gradient and labels travel as
 * arguments. The painters work from their arguments alone and expect labels laid out for the same
 * width and height.
 */
#include "analysis/SLIC.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// The eight neighbours in the order the nudge and the border painters use.
constexpr int kDx8[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// Entry n pairs with kDx8[n], going clockwise from the left neighbour. The order decides ties in
// nudgeSeeds, where the earliest of equally flat neighbours wins.
constexpr int kDy8[8] = {0, -1, -1, -1, 0, 1, 1, 1};
// The four neighbours of the relabelling.
constexpr int kDx4[4] = {-1, 0, 1, 0};
// Left, up, right, down. mergeSmallSegments keeps the last labelled neighbour it meets, so
// reordering these changes which region absorbs a fragment.
constexpr int kDy4[4] = {0, -1, 0, 1};

// finishRun makes this many passes whatever the image; nothing tests for convergence.
constexpr int kIterations = 10;

// The decoded (linear) value of each sRGB byte, as the conversion computes it.
double decodeChannel(int byte) {
    // The constants are 1/255, 1/1.055, 0.055/1.055 and 1/12.92 multiplied out, the two branches
    // of the sRGB decoding curve.
    const double c = byte * 0.00392156862745098;
    return c > 0.04045 ? std::pow(c * 0.9478672985781991 + 0.05213270142180095, 2.4) : c * 0.07739938080495357;
}

// Built once, on first use, and shared by all objects; C++ makes the initialisation of a local
// static thread-safe. It spares packedToLab a pow per channel.
const std::array<double, 256>& decodedBytes() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = decodeChannel(i);
        return t;
    }();
    return table;
}

void linearToXyz(double r, double g, double b, double& X, double& Y, double& Z) {
    X = r * 0.4124564 + g * 0.3575761 + b * 0.1804375;
    Y = r * 0.2126729 + g * 0.7151522 + b * 0.072175;
    Z = r * 0.0193339 + g * 0.119192 + b * 0.9503041;
}

double labF(double t) {
    // The linear branch avoids the steep cube root near zero. Its offset is 16/116, so t = 0 gives
    // exactly the value that cancels the -16 in L, and black gets a lightness of about 0.
    return t > 0.008856 ? std::pow(t, 0.3333333333333333) : 7.787068965517241 * t + 0.13793103448275862;
}

void xyzToLab(double X, double Y, double Z, double& L, double& A, double& B) {
    // The factors are the reciprocals of the white point's X = 0.950456 and Z = 1.088754; its Y is
    // 1, so Y needs no scaling.
    const double fx = labF(X * 1.0521265581994328), fy = labF(Y), fz = labF(Z * 0.9184811261313391);
    L = 116.0 * fy - 16.0;
    A = 500.0 * (fx - fy);
    B = 200.0 * (fy - fz);
}

// The masks keep each index within the 256 entries. Since the table is filled by decodeChannel,
// the result matches pixelToLab for the same bytes.
void packedToLab(std::uint32_t word, double& L, double& A, double& B) {
    const auto& lin = decodedBytes();
    double X, Y, Z;
    linearToXyz(lin[word & 0xFF], lin[(word >> 8) & 0xFF], lin[(word >> 16) & 0xFF], X, Y, Z);
    xyzToLab(X, Y, Z, L, A, B);
}

}  // namespace

void SLIC::pixelToXyz(int r, int g, int b, double& X, double& Y, double& Z) {
    linearToXyz(decodeChannel(r), decodeChannel(g), decodeChannel(b), X, Y, Z);
}

void SLIC::pixelToLab(int r, int g, int b, double& L, double& A, double& B) {
    double X, Y, Z;
    pixelToXyz(r, g, b, X, Y, Z);
    xyzToLab(X, Y, Z, L, A, B);
}

// Reads the members width, height and depth, which must be set beforehand; with depth 0 it does
// nothing. It writes only to the caller's arrays and leaves the object's own planes alone.
void SLIC::convertVolumeToLab(const std::uint32_t* const* planes, double* const* lTable, double* const* aTable,
                              double* const* bTable) const {
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    for (int d = 0; d < depth; ++d)
        for (std::int64_t i = 0; i < n; ++i) packedToLab(planes[d][i], lTable[d][i], aTable[d][i], bTable[d][i]);
}

void SLIC::convertImageToLab(const std::uint32_t* pixels) {
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    // Releasing all three old planes before allocating keeps two sets from being in memory at once
    // when an object is reused.
    planeL.reset();
    planeA.reset();
    planeB.reset();
    planeL = std::make_unique<double[]>(static_cast<std::size_t>(n));
    planeA = std::make_unique<double[]>(static_cast<std::size_t>(n));
    planeB = std::make_unique<double[]>(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) packedToLab(pixels[i], planeL[i], planeA[i], planeB[i]);
}

// Sums the squared central differences of the three channels, horizontally and then vertically.
// The outermost pixels lack a neighbour on one side and stay 0, so nudgeSeeds sees them as
// perfectly flat.
void SLIC::computeLabGradient(const double* l, const double* a, const double* b, int w, int h,
                              std::vector<double>& gradient) {
    gradient.assign(static_cast<std::size_t>(w) * std::max(h, 0), 0.0);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const std::int64_t i = static_cast<std::int64_t>(y) * w + x;
            double g = 0.0;
            for (const double* p : {l, a, b}) g += (p[i - 1] - p[i + 1]) * (p[i - 1] - p[i + 1]);
            for (const double* p : {l, a, b}) g += (p[i - w] - p[i + w]) * (p[i - w] - p[i + w]);
            gradient[static_cast<std::size_t>(i)] = g;
        }
}

// Appends to all five sequences together, which keeps one index valid for a whole seed. The
// position must lie inside the image and the planes must already be filled.
void SLIC::addSeedAt(SeedSet& seeds, int x, int y) const {
    const std::size_t i = static_cast<std::size_t>(y) * width + x;
    seeds.l.push_back(planeL[i]);
    seeds.a.push_back(planeA[i]);
    seeds.b.push_back(planeB[i]);
    seeds.x.push_back(x);
    seeds.y.push_back(y);
}

void SLIC::placeGridSeeds(SeedSet& seeds, int step, const std::vector<double>& gradient) const {
    seeds = SeedSet{};
    // Rounds to the nearest whole number of strips: width 100 at step 30 gives 3, but width 10
    // gives 0. No strips in either direction means no seeds, which finishRun handles.
    const int xStrips = static_cast<int>(width * (1.0 / step) + 0.5);
    const int yStrips = static_cast<int>(height * (1.0 / step) + 0.5);
    if (xStrips > 0 && yStrips > 0) {
        // Spreads the rounding remainder over the strips so the seeds span the image. For width
        // 100 and step 30 it is 10/3 per strip, putting the columns at 15, 48 and 81; it is
        // negative when the strip count was rounded up.
        const double xErrPerStrip = double(width - step * xStrips) / xStrips;
        const double yErrPerStrip = double(height - step * yStrips) / yStrips;
        const int off = step / 2;
        for (int y = 0; y < yStrips; ++y)
            for (int x = 0; x < xStrips; ++x) {
                // An image of half a step rounds up to one strip whose centre
                // would lie just past its end.
                const int sx = std::min(x * step + off + static_cast<int>(x * xErrPerStrip), width - 1);
                const int sy = std::min(y * step + off + static_cast<int>(y * yErrPerStrip), height - 1);
                addSeedAt(seeds, sx, sy);
            }
    }
    nudgeSeeds(seeds, gradient);
}

// Spaces rows and columns by s, the side of a square holding one superpixel's share of the pixels.
// A 100 x 100 image with count 25 has s = 20: even rows start at 10 and hold 5 seeds, odd rows
// start at 20 and hold 4, 23 in all. A thin image can get none: 100 x 1 with count 1 gives a first
// row at 5, past the bottom.
void SLIC::placeHexSeeds(SeedSet& seeds, int count, const std::vector<double>& gradient) const {
    seeds = SeedSet{};
    const double s = std::sqrt(double(width) * height / count);
    const int off = static_cast<int>(s * 0.5);
    for (int y = 0; y < height; ++y) {
        const int Y = static_cast<int>(y * s + off);
        if (Y > height - 1) break;
        // Odd rows start at twice the offset.
        const double rowStart = off << (y & 1);
        for (int x = 0; x < width; ++x) {
            const int X = static_cast<int>(x * s + rowStart);
            if (X > width - 1) break;
            addSeedAt(seeds, X, Y);
        }
    }
    nudgeSeeds(seeds, gradient);
}

// Moves each seed at most one pixel, to the lowest gradient in its 3 x 3 neighbourhood, so that it
// does not start on an edge. The comparison is strict, so a seed on an equally flat pixel stays
// put.
void SLIC::nudgeSeeds(SeedSet& seeds, const std::vector<double>& gradient) const {
    for (std::size_t k = 0; k < seeds.size(); ++k) {
        const int ox = static_cast<int>(seeds.x[k]), oy = static_cast<int>(seeds.y[k]);
        const std::int64_t start = static_cast<std::int64_t>(oy) * width + ox;
        std::int64_t best = start;
        for (int n = 0; n < 8; ++n) {
            const int nx = ox + kDx8[n], ny = oy + kDy8[n];
            if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
            const std::int64_t i = static_cast<std::int64_t>(ny) * width + nx;
            if (gradient[static_cast<std::size_t>(i)] < gradient[static_cast<std::size_t>(best)]) best = i;
        }
        if (best == start) continue;
        // Position and colour must change together, or the first pass would measure colour against
        // a pixel the seed has left.
        seeds.x[k] = static_cast<double>(best % width);
        seeds.y[k] = static_cast<double>(best / width);
        seeds.l[k] = planeL[best];
        seeds.a[k] = planeA[best];
        seeds.b[k] = planeB[best];
    }
}

// The reach is not monotonic: step 9 gives 13 (13.5 truncated), while step 10 gives 10.
int SLIC::clusterReach(int step) { return step < 10 ? static_cast<int>(step * 1.5) : step; }

// Each pass assigns pixels to seeds within a window, then moves each seed to the mean of its
// pixels. Labels must be negative on entry for pixels not yet assigned. With no seeds or no pixels
// the labels are left untouched.
void SLIC::clusterPixels(SeedSet& seeds, int* labels, int step, int iterations) const {
    const std::size_t seedCount = seeds.size();
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (seedCount == 0 || n == 0) return;
    const int reach = clusterReach(step);
    // Makes a displacement of one step cost 1, the same as a squared colour distance equal to the
    // cluster's maxLab. At step 10, a pixel 10 away adds 100 x 0.01 = 1.
    const double spatialWeight = 1.0 / (static_cast<double>(step) * step);

    std::vector<double> colourDist(n, DBL_MAX), spatialDist(n, DBL_MAX), best(n, DBL_MAX);
    std::vector<double> sumL(seedCount), sumA(seedCount), sumB(seedCount), sumX(seedCount), sumY(seedCount);
    std::vector<int> members(seedCount);
    // maxLab persists across passes and can only grow from 100, so the colour divisor is never
    // zero.
    std::vector<double> inverse(seedCount), maxLab(seedCount, 100.0);

    for (int pass = 0; pass < iterations; ++pass) {
        // Distances from the previous pass are void because the seeds have moved. Labels are not
        // reset, so a pixel that no window reaches in a later pass keeps its earlier label.
        std::fill(best.begin(), best.end(), DBL_MAX);
        for (std::size_t k = 0; k < seedCount; ++k) {
            const double sl = seeds.l[k], sa = seeds.a[k], sb = seeds.b[k], sx = seeds.x[k], sy = seeds.y[k];
            // The window is half-open: a seed at 15 with reach 10 covers 5 to 24. After the first
            // pass the centres are means and may be fractional, hence the truncation.
            const int y1 = std::max(0, static_cast<int>(sy - reach)),
                      y2 = std::min(height, static_cast<int>(sy + reach));
            const int x1 = std::max(0, static_cast<int>(sx - reach)),
                      x2 = std::min(width, static_cast<int>(sx + reach));
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * width + x;
                    const double dl = planeL[i] - sl, da = planeA[i] - sa, db = planeB[i] - sb;
                    colourDist[i] = dl * dl + da * da + db * db;
                    spatialDist[i] = (y - sy) * (y - sy) + (x - sx) * (x - sx);
                    const double d = colourDist[i] / maxLab[k] + spatialDist[i] * spatialWeight;
                    // Strictly smaller, so at equal distance the seed with the lower index keeps
                    // the pixel.
                    if (d < best[i]) {
                        best[i] = d;
                        labels[i] = static_cast<int>(k);
                    }
                }
        }
        // A pixel no window reached (a seed nudged inward, far from the right
        // or bottom edge) takes the nearest seed, so that the statistics below
        // only see labels of seeds.
        for (std::size_t i = 0; i < n; ++i) {
            // Does work in the first pass only, because every pixel has a label from then on. The
            // search uses position alone and scans all seeds for each such pixel.
            if (labels[i] >= 0) continue;
            const double x = static_cast<double>(i % width), y = static_cast<double>(i / width);
            std::size_t nearest = 0;
            double nearestDist = DBL_MAX;
            for (std::size_t k = 0; k < seedCount; ++k) {
                const double d = (y - seeds.y[k]) * (y - seeds.y[k]) + (x - seeds.x[k]) * (x - seeds.x[k]);
                if (d < nearestDist) {
                    nearestDist = d;
                    nearest = k;
                }
            }
            labels[i] = static_cast<int>(nearest);
            // These entries still hold DBL_MAX here; left that way, the loop below would raise the
            // cluster's maxLab to it and wipe out its colour term.
            const double dl = planeL[i] - seeds.l[nearest], da = planeA[i] - seeds.a[nearest],
                         db = planeB[i] - seeds.b[nearest];
            colourDist[i] = dl * dl + da * da + db * db;
            spatialDist[i] = nearestDist;
        }
        for (std::size_t i = 0; i < n; ++i) {
            double& m = maxLab[static_cast<std::size_t>(labels[i])];
            if (colourDist[i] > m) m = colourDist[i];
        }
        std::fill(sumL.begin(), sumL.end(), 0.0);
        std::fill(sumA.begin(), sumA.end(), 0.0);
        std::fill(sumB.begin(), sumB.end(), 0.0);
        std::fill(sumX.begin(), sumX.end(), 0.0);
        std::fill(sumY.begin(), sumY.end(), 0.0);
        std::fill(members.begin(), members.end(), 0);
        for (std::size_t j = 0; j < n; ++j) {
            const auto k = static_cast<std::size_t>(labels[j]);
            sumL[k] += planeL[j];
            sumA[k] += planeA[j];
            sumB[k] += planeB[j];
            sumX[k] += static_cast<double>(j % width);
            sumY[k] += static_cast<double>(j / width);
            members[k]++;
        }
        for (std::size_t k = 0; k < seedCount; ++k) {
            // Keeps the reciprocal finite for a cluster without pixels. Its sums are zero, so that
            // seed moves to position (0, 0) with zero colour.
            if (members[k] <= 0) members[k] = 1;
            inverse[k] = 1.0 / members[k];
            seeds.l[k] = sumL[k] * inverse[k];
            seeds.a[k] = sumA[k] * inverse[k];
            seeds.b[k] = sumB[k] * inverse[k];
            seeds.x[k] = sumX[k] * inverse[k];
            seeds.y[k] = sumY[k] * inverse[k];
        }
    }
}

// Flood-fills each 4-connected run of equal labels in scan order and numbers the regions
// consecutively from 0. It reads labels while writing newLabels, so the two must be separate
// arrays.
void SLIC::mergeSmallSegments(const int* labels, int w, int h, int* newLabels, int& labelCount, int expected) {
    const std::int64_t n = static_cast<std::int64_t>(w) * h;
    labelCount = 0;
    if (n <= 0) return;
    const int minimum = static_cast<int>(n / std::max(expected, 1));
    // A quarter of the average size: 10000 pixels and 25 expected give 400 and a threshold of 100,
    // so a region of 100 pixels is folded and one of 101 stays. An average below 4 gives 0, and
    // nothing is folded.
    const int threshold = minimum >> 2;
    std::fill(newLabels, newLabels + n, -1);
    // Room for the whole image, since one region may cover it. A pixel is marked when queued, so
    // it enters only once per region.
    std::vector<int> queueX(static_cast<std::size_t>(n)), queueY(static_cast<std::size_t>(n));
    int label = 0, adjacent = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::int64_t o = static_cast<std::int64_t>(y) * w + x;
            if (newLabels[o] >= 0) continue;
            newLabels[o] = label;
            queueX[0] = x;
            queueY[0] = y;
            // Looks for an absorbing region around the first pixel only. In scan order its left or
            // upper neighbour is already labelled, except at the very first pixel, where adjacent
            // is still 0.
            for (int d = 0; d < 4; ++d) {
                const int nx = x + kDx4[d], ny = y + kDy4[d];
                if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
                const std::int64_t i = static_cast<std::int64_t>(ny) * w + nx;
                if (newLabels[i] >= 0) adjacent = newLabels[i];
            }
            std::int64_t queued = 1;
            for (std::int64_t c = 0; c < queued; ++c)
                for (int d = 0; d < 4; ++d) {
                    const int nx = queueX[c] + kDx4[d], ny = queueY[c] + kDy4[d];
                    if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
                    const std::int64_t i = static_cast<std::int64_t>(ny) * w + nx;
                    if (newLabels[i] >= 0 || labels[i] != labels[o]) continue;
                    newLabels[i] = label;
                    queueX[queued] = nx;
                    queueY[queued] = ny;
                    ++queued;
                }
            // The queue still lists the region's pixels, so they can be relabelled without another
            // search. The number is not advanced, and the next region reuses it, which leaves no
            // gaps.
            if (queued <= threshold) {
                for (std::int64_t c = 0; c < queued; ++c)
                    newLabels[static_cast<std::int64_t>(queueY[c]) * w + queueX[c]] = adjacent;
            } else {
                ++label;
            }
        }
    labelCount = label;
}

// Expects seeds already laid out and labels set to -1 by startRun. The step sets both the search
// window and the spatial weight; expected only sets the size below which fragments are folded.
void SLIC::finishRun(SeedSet& seeds, int* labels, int& labelCount, int step, int expected) {
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (seeds.size() == 0) {
        // No seed fits the image: it is one superpixel.
        std::fill(labels, labels + n, 0);
        labelCount = 1;
        return;
    }
    clusterPixels(seeds, labels, step, kIterations);
    // A separate buffer is needed because the merge compares old labels while it writes new ones.
    std::vector<int> relabelled(n);
    mergeSmallSegments(labels, width, height, relabelled.data(), labelCount, std::max(expected, 1));
    std::copy(relabelled.begin(), relabelled.end(), labels);
}

// For an empty image only labelCount is written; the labels and the object's previous size and
// planes stay as they were.
bool SLIC::startRun(const std::uint32_t* pixels, int w, int h, int* labels, int& labelCount,
                    std::vector<double>& gradient) {
    labelCount = 0;
    if (w <= 0 || h <= 0) return false;
    // Must precede convertImageToLab, which takes its pixel count from these members.
    width = w;
    height = h;
    std::fill(labels, labels + static_cast<std::size_t>(w) * h, -1);
    convertImageToLab(pixels);
    computeLabGradient(planeL.get(), planeA.get(), planeB.get(), w, h, gradient);
    return true;
}

void SLIC::segmentByStep(const std::uint32_t* pixels, int w, int h, int* labels, int& labelCount, int step) {
    std::vector<double> gradient;
    if (!startRun(pixels, w, h, labels, labelCount, gradient)) return;
    step = std::max(step, 1);
    SeedSet seeds;
    placeGridSeeds(seeds, step, gradient);
    // Truncates to 0 when one step square exceeds the image, as with step 30 on 20 x 20 pixels
    // (400/900); finishRun raises it to 1.
    const int expected = static_cast<int>(double(w) * h / (static_cast<double>(step) * step));
    finishRun(seeds, labels, labelCount, step, expected);
}

void SLIC::segmentByCount(const std::uint32_t* pixels, int w, int h, int* labels, int& labelCount, int count) {
    std::vector<double> gradient;
    if (!startRun(pixels, w, h, labels, labelCount, gradient)) return;
    count = std::max(count, 1);
    SeedSet seeds;
    placeHexSeeds(seeds, count, gradient);
    // Two pixels more than the seed spacing, so windows overlap a little further: 100 x 100 with
    // count 25 gives 22 for a spacing of 20. It also keeps the step at 2 or more.
    const int step = static_cast<int>(std::sqrt(double(w) * h / count) + 2.0);
    finishRun(seeds, labels, labelCount, step, count);
}

// Finds every border pixel before painting, because the black fringe must know which neighbours
// are themselves border. Both sides of a boundary count, so the white line is generally two pixels
// wide.
void SLIC::outlineSegments(std::uint32_t* pixels, const int* labels, int w, int h) const {
    if (w <= 0 || h <= 0) return;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    std::vector<bool> painted(n, false);
    std::vector<std::size_t> border;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            int differing = 0;
            for (int d = 0; d < 8; ++d) {
                const int nx = x + kDx8[d], ny = y + kDy8[d];
                if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
                if (labels[static_cast<std::size_t>(ny) * w + nx] != labels[i]) ++differing;
            }
            // A single differing neighbour, such as one touching only at a corner, does not make a
            // border.
            if (differing >= 2) {
                border.push_back(i);
                painted[i] = true;
            }
        }
    for (const std::size_t i : border) {
        // White and black here both have byte 3 at 0, so whatever the pixel held there is lost.
        pixels[i] = 0xFFFFFFu;
        const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
        for (int d = 0; d < 8; ++d) {
            const int nx = x + kDx8[d], ny = y + kDy8[d];
            if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
            const std::size_t j = static_cast<std::size_t>(ny) * w + nx;
            if (!painted[j]) pixels[j] = 0;
        }
    }
}

// Unlike outlineSegments, it can paint while scanning, since its decisions depend on labels and
// painted flags and never on pixel values. The colour is stored as given, byte 3 included.
void SLIC::drawSegmentBorders(std::uint32_t* pixels, const int* labels, int w, int h, std::uint32_t colour) const {
    if (w <= 0 || h <= 0) return;
    std::vector<bool> painted(static_cast<std::size_t>(w) * h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            int differing = 0;
            for (int d = 0; d < 8; ++d) {
                const int nx = x + kDx8[d], ny = y + kDy8[d];
                if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
                const std::size_t j = static_cast<std::size_t>(ny) * w + nx;
                // Ignoring painted neighbours thins the line to about one pixel. On a vertical
                // boundary the left pixel is painted first; the right one then sees only its
                // lower-left neighbour as differing, one short of the two needed.
                if (!painted[j] && labels[j] != labels[i]) ++differing;
            }
            if (differing >= 2) {
                pixels[i] = colour;
                painted[i] = true;
            }
        }
}
