/*
 * Turns an image of floats into straight segments, five numbers per segment. The image is smoothed
 * and resampled, its level-line angles and gradient magnitudes are computed, and pixels are then
 * visited from strong gradients to weak ones. A visited pixel that is still free grows into a
 * region of similar angle, which is fitted with a rectangle, tightened if too sparse, and kept if
 * its number of false alarms is low enough. The map of used pixels and the region buffer are
 * shared by these steps and carried from seed to seed, so the visiting order affects the result.
 * Failures travel as LsdError up to the pixel entry points, which report zero segments instead.
 */
#include "analysis/LineSegmentDetector.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "core/MemoryManager.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vusk {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegreesToRadians = 0.017453292519943295;
// Turns a tolerance in degrees into the chance that a random angle falls within it: 22.5 degrees
// either side covers 45 of 360, so p is 0.125.
constexpr double kOneOver180 = 0.005555555555555556;
// 6 ln 10: the first tap left out of a kernel is at most 1e-3 of its centre.
constexpr double kKernelReach = 13.815510557964275;

bool isValidImage(image_double image) {
    return image != nullptr && image->data != nullptr && image->xsize > 0 && image->ysize > 0;
}

double distance(double x1, double y1, double x2, double y2) {
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

// Region pixels per unit of rectangle area: 60 pixels in a rectangle 20 long and 4 wide give 0.75.
// The width factor cannot be zero, because region2rect raises it to at least 1.
double density(int reg_size, const rect* rec) {
    return double(reg_size) / (distance(rec->x1, rec->y1, rec->x2, rec->y2) * rec->width);
}

// Mirrors j into 0 .. side-1 about the image edges, repeating the edge pixel.
long long fold(long long j, long long side) {
    // A mirrored image repeats after one forward and one backward copy, hence the period of two
    // sides. The loops, rather than a single step, cover kernels that reach further than a whole
    // small image.
    const long long twice = 2 * side;
    while (j < 0) j += twice;
    while (j >= twice) j -= twice;
    // The second half of the period runs backwards. With side 5, -2 becomes 8 and then 1, and 5
    // becomes 4.
    if (j >= side) j = twice - 1 - j;
    return j;
}

// Common body of the three pixel formats; grey maps a pixel index to its brightness. A null
// segments asks for the count alone. Otherwise the caller receives a block from MemoryManager with
// five floats per segment, also when the detection failed and the count is 0.
template <class Grey>
int detectLineSegments(const float* pixels, int width, int height, float** segments, float angleFactor, Grey grey) {
    if (segments != nullptr) *segments = nullptr;
    int count = 0;
    NtupleOwner result;
    try {
        // Must come before the casts to unsigned below, where a width of -1 would turn into
        // 4294967295.
        if (width <= 0 || height <= 0) lsd_error("new_image_double: invalid image size.");
        if (pixels == nullptr) lsd_error("invalid image input.");
        ImageDoubleOwner image(new_image_double(std::uint32_t(width), std::uint32_t(height)));
        const std::size_t n = std::size_t(width) * std::size_t(height);
        for (std::size_t i = 0; i < n; ++i) image->data[i] = double(grey(i));
        // A factor of 2 gives 22.5 degrees, the tolerance used by lsd_with_scale. Factors of 0 or
        // less, or of 16 and more, fall outside the range lsd_detect accepts and end as zero
        // segments.
        const double angleThreshold = double(angleFactor * 11.25f);
        result.reset(lsd_detect(image.get(), 0.8, 0.6, 2.0, angleThreshold, 0.0, 0.7, 1024, 255.0, nullptr));
        count = int(result->size);
    } catch (const LsdError&) {
        count = 0;
        result.reset();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "LSD Error: %s\n", "not enough memory.");
        count = 0;
        result.reset();
    }
    if (segments != nullptr) {
        unsigned char* block = nullptr;
        try {
            block = MemoryManager::instance()->allocate(std::uint64_t(count) * 5 * sizeof(float));
        } catch (const std::bad_alloc&) {
            // No room for the segments: the caller still gets its (empty) array.
            std::fprintf(stderr, "LSD Error: %s\n", "not enough memory.");
            // The count has to drop before the copy below, since the replacement block has no room
            // for any float, and the returned number must match the array.
            count = 0;
            block = MemoryManager::instance()->allocate(0);
        }
        auto* out = reinterpret_cast<float*>(block);
        // Tuples of dimension 5 lie back to back, so one flat loop copies them. After a failure
        // result is null, but the count of 0 keeps the loop from touching it.
        for (std::size_t i = 0; i < std::size_t(count) * 5; ++i) out[i] = float(result->values[i]);
        *segments = out;
    }
    return count;
}

}  // namespace

// Log10 of (X * Y)^2.5, taken as the number of candidate rectangles. Working with logarithms
// avoids huge numbers: a 100 by 100 image gives 2.5 * 4 = 10.
double logTestCount(std::uint32_t X, std::uint32_t Y) { return 2.5 * (std::log10(double(X)) + std::log10(double(Y))); }

// About the number of pixels at which a fully aligned region becomes significant, that is where
// p^n times the number of tests drops to 1. For p = 0.125 and 100 by 100 pixels it is 1.107 * 10,
// cut to 11. The floor of 2 matters because region2rect throws on smaller regions.
int minimalRegionSize(std::uint32_t X, std::uint32_t Y, double p) {
    return std::max(2, int((-1.0 / std::log10(p)) * logTestCount(X, Y)));
}

// Fills the first tuple with dim samples of a Gaussian centred on mean, which may lie between two
// taps, and overwrites what was there. Scaling the samples to a sum of 1 keeps the brightness of a
// flat area unchanged.
void gaussian_kernel(ntuple_list kernel, double sigma, double mean) {
    if (kernel == nullptr || kernel->values == nullptr) lsd_error("gaussian_kernel: invalid n-tuple 'kernel'.");
    if (!(sigma > 0.0)) lsd_error("gaussian_kernel: 'sigma' must be positive.");
    if (kernel->max_size < 1) enlarge_ntuple_list(kernel);
    kernel->size = 1;
    double sum = 0.0;
    const double inverseSigma = 1.0 / sigma;
    for (unsigned i = 0; i < kernel->dim; ++i) {
        const double v = (double(i) - mean) * inverseSigma;
        kernel->values[i] = std::exp(-0.5 * v * v);
        sum += kernel->values[i];
    }
    if (sum >= 0.0) {
        const double inverseSum = 1.0 / sum;
        for (unsigned i = 0; i < kernel->dim; ++i) kernel->values[i] *= inverseSum;
    }
}

// Smooths and resamples in one go, first along x into aux (new width, old height), then along y
// into out. Splitting the Gaussian this way costs two short sums per pixel instead of a square
// one. The caller owns the returned image.
image_double gaussian_sampler(image_double in, double scale, double sigma_scale) {
    if (!isValidImage(in)) lsd_error("gaussian_sampler: invalid image.");
    if (!(scale > 0.0)) lsd_error("gaussian_sampler: 'scale' must be positive.");
    if (!(sigma_scale > 0.0)) lsd_error("gaussian_sampler: 'sigma_scale' must be positive.");
    // Checked before the conversions below, because converting a double too large for 32 bits is
    // undefined.
    if (double(in->xsize) * scale > 4294967295.0 || double(in->ysize) * scale > 4294967295.0)
        lsd_error("gaussian_sampler: the output image size exceeds the handled size.");

    // Partial pixels at the right and bottom are dropped: 101 columns at scale 0.8 give 80.
    const auto N = std::uint32_t(std::floor(double(in->xsize) * scale));
    const auto M = std::uint32_t(std::floor(double(in->ysize) * scale));
    ImageDoubleOwner aux(new_image_double(N, in->ysize));
    ImageDoubleOwner out(new_image_double(N, M));

    // Sigma is measured in input pixels, so shrinking needs a wider blur to suppress detail that
    // the smaller image cannot hold: 0.6 / 0.8 = 0.75.
    const double sigma = scale < 1.0 ? sigma_scale / scale : sigma_scale;
    // Half width of the kernel. A sigma of 0.75 gives 0.75 * 3.717 = 2.79, rounded up to 3, so
    // there are 7 taps.
    const auto h = static_cast<long long>(std::ceil(sigma * std::sqrt(kKernelReach)));
    const auto taps = unsigned(1 + 2 * h);
    NtupleOwner kernel(new_ntuple_list(taps));
    const double inverseScale = 1.0 / scale;

    const long long X = in->xsize;
    const long long Y = in->ysize;
    // The kernel of every output column (then row) is computed once up front, so
    // that the passes run row by row on all cores with the same sums.
    auto kernelsFor = [&](std::uint32_t count, std::vector<long long>& centres) {
        std::vector<double> kernels(std::size_t(count) * taps);
        centres.resize(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            // Position of output pixel k in the input. The kernel sits on the nearest input pixel,
            // and its mean carries the remainder: at scale 0.8, k = 1 maps to 1.25, so the centre
            // is 1 and the mean is h + 0.25.
            const double at = double(k) * inverseScale;
            centres[k] = static_cast<long long>(std::floor(at + 0.5));
            gaussian_kernel(kernel.get(), sigma, double(h) + at - double(centres[k]));
            // The one kernel list is scratch space that the next k overwrites, so its values are
            // copied out to slot k.
            std::copy(kernel->values, kernel->values + taps, kernels.begin() + std::ptrdiff_t(k) * taps);
        }
        return kernels;
    };
    std::vector<long long> xc, yc;
    const std::vector<double> columnKernels = kernelsFor(N, xc);
    const std::vector<double> rowKernels = kernelsFor(M, yc);
    // Folded source columns of every output column: the edge test leaves the inner loop.
    std::vector<long long> sourceColumn(std::size_t(N) * taps);
    for (std::uint32_t x = 0; x < N; ++x)
        for (unsigned i = 0; i < taps; ++i) sourceColumn[std::size_t(x) * taps + i] = fold(xc[x] - h + i, X);

    // A task writes just its own rows of aux, so no locking is needed. The call returns after
    // every row is done, which the second pass relies on because it reads several rows of aux for
    // one output row.
    tbb::parallel_for(tbb::blocked_range<long long>(0, Y), [&](const tbb::blocked_range<long long>& rows) {
        for (long long y = rows.begin(); y != rows.end(); ++y) {
            const double* row = in->data + y * X;
            double* target = aux->data + std::size_t(y) * N;
            for (std::uint32_t x = 0; x < N; ++x) {
                const double* k = columnKernels.data() + std::size_t(x) * taps;
                const long long* j = sourceColumn.data() + std::size_t(x) * taps;
                double sum = 0.0;
                for (unsigned i = 0; i < taps; ++i) sum += row[j[i]] * k[i];
                target[x] = sum;
            }
        }
    });
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, M), [&](const tbb::blocked_range<std::uint32_t>& rows) {
        std::vector<const double*> sources(taps);
        for (std::uint32_t y = rows.begin(); y != rows.end(); ++y) {
            const double* k = rowKernels.data() + std::size_t(y) * taps;
            // Looks up the source rows once per output row, with mirroring at the top and bottom,
            // so that the inner loop is left with plain sums.
            for (unsigned i = 0; i < taps; ++i) sources[i] = aux->data + std::size_t(fold(yc[y] - h + i, Y)) * N;
            double* target = out->data + std::size_t(y) * N;
            for (std::uint32_t x = 0; x < N; ++x) {
                double sum = 0.0;
                for (unsigned i = 0; i < taps; ++i) sum += sources[i][x] * k[i];
                target[x] = sum;
            }
        }
    });
    return out.release();
}

// Computes angle and gradient magnitude from 2 by 2 blocks and links the pixels above threshold
// into a list, strongest bins first. The nodes live in the single block handed out through mem_p,
// which the caller releases with free after its last use of the list. The list is null if no pixel
// passes, and the outputs are written only on success.
image_double ll_angle(image_double in, double threshold, pixel_node** list_p, pixel_node** mem_p, image_double* modgrad,
                      unsigned n_bins, double max_grad) {
    if (!isValidImage(in)) lsd_error("ll_angle: invalid image.");
    if (!(threshold >= 0.0)) lsd_error("ll_angle: 'threshold' must be positive.");
    if (list_p == nullptr) lsd_error("ll_angle: NULL pointer 'list_p'.");
    if (mem_p == nullptr) lsd_error("ll_angle: NULL pointer 'mem_p'.");
    if (modgrad == nullptr) lsd_error("ll_angle: NULL pointer 'modgrad'.");
    if (n_bins == 0) lsd_error("ll_angle: 'n_bins' must be positive.");
    if (!(max_grad > 0.0)) lsd_error("ll_angle: 'max_grad' must be positive.");

    const std::uint32_t X = in->xsize;
    const std::uint32_t Y = in->ysize;
    ImageDoubleOwner angles(new_image_double(X, Y));
    ImageDoubleOwner magnitudes(new_image_double(X, Y));
    // One node slot for every pixel is reserved up front, so the parallel loop has nothing to
    // allocate.
    std::unique_ptr<pixel_node, decltype(&std::free)> nodes(
        static_cast<pixel_node*>(std::calloc(std::size_t(X) * Y, sizeof(pixel_node))), &std::free);
    if (nodes == nullptr) lsd_error("not enough memory.");

    double* angle = angles->data;
    double* magnitude = magnitudes->data;
    // The last row and column lack the right or lower neighbour that the 2 by 2 gradient needs, so
    // they get no angle.
    for (std::uint32_t x = 0; x < X; ++x) angle[x + std::size_t(Y - 1) * X] = kNotDefined;
    for (std::uint32_t y = 0; y < Y; ++y) angle[X - 1 + std::size_t(y) * X] = kNotDefined;

    // Bands of whole columns run on all cores, each with its own bin lists in
    // the column-by-column scan order; joining the bands left to right per bin
    // gives the order of one scan of the whole image.
    constexpr std::uint32_t kBandColumns = 32;
    // Rounds up, so a narrower last band is included: 100 columns leave 99 to scan, and (99 + 31)
    // / 32 gives 4 bands. A single column gives none.
    const std::uint32_t bandCount = (X - 1 + kBandColumns - 1) / kBandColumns;
    // Keeping the tail lets a node be appended, and later a whole list joined, without walking the
    // chain.
    struct BinList {
        pixel_node* head = nullptr;
        pixel_node* tail = nullptr;
    };
    std::vector<BinList> bins;
    try {
        bins.resize(std::size_t(bandCount) * n_bins);
    } catch (const std::bad_alloc&) {
        // Turns the failure into LsdError, so that callers of this layer see the same error type
        // as for the other checks.
        lsd_error("not enough memory.");
    }
    const double* d = in->data;
    pixel_node* nodeArray = nodes.get();
    tbb::parallel_for(std::uint32_t(0), bandCount, [&](std::uint32_t band) {
        BinList* bandBins = bins.data() + std::size_t(band) * n_bins;
        const std::uint32_t xEnd = std::min(X - 1, (band + 1) * kBandColumns);
        for (std::uint32_t x = band * kBandColumns; x < xEnd; ++x) {
            for (std::uint32_t y = 0; y + 1 < Y; ++y) {
                const std::size_t adr = x + std::size_t(y) * X;
                // The two diagonal differences yield both gradient components with four reads.
                // Each component adds up two neighbour differences, hence the factor 0.25 under
                // the root: a step of 10 between columns gives gx = 20, gy = 0 and a norm of 10.
                const double com1 = d[adr + X + 1] - d[adr];
                const double com2 = d[adr + 1] - d[adr + X];
                const double gx = com1 + com2;
                const double gy = com1 - com2;
                const double norm = std::sqrt((gx * gx + gy * gy) * 0.25);
                magnitude[adr] = norm;
                // Written as a negation so that a NaN norm also counts as undefined and does not
                // reach the conversion to a bin number.
                if (!(norm > threshold)) {
                    angle[adr] = kNotDefined;
                    continue;
                }
                // Angle of the level line, at right angles to the gradient. A step between columns
                // (gy = 0, gx > 0) gives pi / 2, a vertical edge.
                angle[adr] = std::atan2(gx, -gy);
                // With 1024 bins and a maximum of 255, a norm of 51 gives 204.8 and lands in bin
                // 204. A norm of 255 would give 1024, one past the end, so the next line moves it
                // to the last bin.
                unsigned bin = unsigned(double(n_bins) * norm / max_grad);
                if (bin >= n_bins) bin = n_bins - 1;
                // The slot depends on the pixel alone, so bands write to separate nodes.
                pixel_node* node = nodeArray + std::size_t(x) * Y + y;
                node->x = int(x);
                node->y = int(y);
                node->next = nullptr;
                BinList& list = bandBins[bin];
                if (list.head == nullptr)
                    list.head = node;
                else
                    list.tail->next = node;
                list.tail = node;
            }
        }
    });

    pixel_node* head = nullptr;
    pixel_node* tail = nullptr;
    // From the strongest bin down, and left to right within a bin. This orders pixels by bin
    // without a full sort; inside a bin they keep scan order, not order of magnitude.
    for (unsigned bin = n_bins; bin-- > 0;) {
        for (std::uint32_t band = 0; band < bandCount; ++band) {
            const BinList& list = bins[std::size_t(band) * n_bins + bin];
            if (list.head == nullptr) continue;
            if (head == nullptr)
                head = list.head;
            else
                tail->next = list.head;
            // The last node of a list already has a null next, so the chain is properly ended
            // whichever list comes last.
            tail = list.tail;
        }
    }
    *list_p = head;
    *mem_p = nodes.release();
    *modgrad = magnitudes.release();
    return angles.release();
}

// Collects the 8-connected pixels whose angle agrees with the region's mean angle. The array reg
// doubles as the work queue and needs room for as many points as the image has pixels. The seed's
// own angle is not tested, so the caller must pass a pixel with a defined one. Marks in used stay
// set even if the caller later rejects the region.
void region_grow(int x, int y, image_double angles, region_point* reg, int* reg_size, double* reg_angle,
                 image_char used, double prec) {
    if (angles == nullptr || angles->data == nullptr) lsd_error("region_grow: invalid image 'angles'.");
    if (x < 0 || y < 0 || x >= int(angles->xsize) || y >= int(angles->ysize))
        lsd_error("region_grow: (x,y) out of the image.");
    if (reg == nullptr) lsd_error("region_grow: invalid 'reg'.");
    if (reg_size == nullptr) lsd_error("region_grow: invalid pointer 'reg_size'.");
    if (reg_angle == nullptr) lsd_error("region_grow: invalid pointer 'reg_angle'.");
    if (used == nullptr || used->data == nullptr) lsd_error("region_grow: invalid image 'used'.");

    const int X = int(angles->xsize);
    const int Y = int(angles->ysize);
    *reg_size = 1;
    reg[0] = {x, y};
    *reg_angle = angles->data[x + std::size_t(y) * X];
    // Averages unit vectors rather than angles, because angles wrap: 179 and -179 degrees then
    // average to 180 instead of 0.
    double sx = std::cos(*reg_angle);
    double sy = std::sin(*reg_angle);
    used->data[x + std::size_t(y) * X] = 1;

    // The bound is read afresh on each turn, since the body appends points that must be visited
    // too.
    for (int i = 0; i < *reg_size; ++i) {
        const int px = reg[i].x;
        const int py = reg[i].y;
        for (int xx = px - 1; xx <= px + 1; ++xx) {
            for (int yy = py - 1; yy <= py + 1; ++yy) {
                if (xx < 0 || yy < 0 || xx >= X || yy >= Y) continue;
                const std::size_t adr = xx + std::size_t(yy) * X;
                // The test uses the mean as it stands now, and each accepted pixel shifts it, so
                // changing the scan order can change the region. The centre pixel drops out here
                // as well, being already marked.
                if (used->data[adr] == 1 || !isaligned(xx, yy, angles, *reg_angle, prec)) continue;
                used->data[adr] = 1;
                reg[(*reg_size)++] = {xx, yy};
                sx += std::cos(angles->data[adr]);
                sy += std::sin(angles->data[adr]);
                *reg_angle = std::atan2(sy, sx);
            }
        }
    }
}

// Finds the direction of the region's long axis as the eigenvector for the smaller eigenvalue of
// its inertia matrix, weighted by gradient magnitude about the centre (x, y). The result can
// exceed pi, as it is not brought back into a range.
double get_theta(const region_point* reg, int reg_size, double x, double y, image_double modgrad, double reg_angle,
                 double prec) {
    if (reg == nullptr) lsd_error("get_theta: invalid region.");
    if (reg_size <= 1) lsd_error("get_theta: region size <= 1.");
    if (modgrad == nullptr || modgrad->data == nullptr) lsd_error("get_theta: invalid 'modgrad'.");
    if (!(prec >= 0.0)) lsd_error("get_theta: 'prec' must be positive.");

    double Ixx = 0.0, Iyy = 0.0, Ixy = 0.0, sum = 0.0;
    for (int i = 0; i < reg_size; ++i) {
        const double w = modgrad->data[reg[i].x + std::size_t(reg[i].y) * modgrad->xsize];
        const double ddx = double(reg[i].x) - x;
        const double ddy = double(reg[i].y) - y;
        Ixx += ddy * ddy * w;
        Iyy += ddx * ddx * w;
        Ixy -= ddx * ddy * w;
        sum += w;
    }
    if (!(sum > 0.0)) lsd_error("get_theta: weights sum less or equal to zero.");
    Ixx /= sum;
    Iyy /= sum;
    Ixy /= sum;

    const double s = std::sqrt((Ixx - Iyy) * (Ixx - Iyy) + 4.0 * Ixy * Ixy);
    const double lambda1 = (Ixx + Iyy + s) / 2.0;
    const double lambda2 = (Ixx + Iyy - s) / 2.0;
    if (std::fabs(lambda1) < std::fabs(lambda2))
        std::fprintf(stderr, "Ixx %g Iyy %g Ixy %g lamb1 %g lamb2 %g - lamb1 < lamb2\n", Ixx, Iyy, Ixy, lambda1,
                     lambda2);
    const double lambda = std::fabs(lambda1) < std::fabs(lambda2) ? lambda1 : lambda2;

    // Either matrix row gives the axis, but one may vanish, so the row with the larger diagonal
    // entry is used. For points at x = -1, 0, 1 on one line, Ixx, Ixy and lambda are 0 and Iyy is
    // 2/3: the first formula would be atan2(0, 0), while the second gives pi, a horizontal axis.
    double theta = std::fabs(Ixx) > std::fabs(Iyy) ? std::atan2(lambda - Ixx, Ixy) : std::atan2(Ixy, lambda - Iyy);
    // An axis has two opposite directions. Half a turn is added when the one found disagrees with
    // the mean level-line angle, which keeps the order of the segment's end points tied to the
    // side the gradient points to.
    if (angle_distance(theta, reg_angle) > prec) theta += kPi;
    return theta;
}

// Fits a rectangle to the region: the centre is the mean position weighted by gradient, the
// direction comes from get_theta, and length and width are the extremes of the points projected
// along and across it. At least two points and a positive sum of weights are required.
void region2rect(const region_point* reg, int reg_size, image_double modgrad, double reg_angle, double prec, double p,
                 rect* rec) {
    if (reg == nullptr) lsd_error("region2rect: invalid region.");
    if (reg_size <= 1) lsd_error("region2rect: region size <= 1.");
    if (modgrad == nullptr || modgrad->data == nullptr) lsd_error("region2rect: invalid image 'modgrad'.");
    if (rec == nullptr) lsd_error("region2rect: invalid 'rec'.");

    double x = 0.0, y = 0.0, sum = 0.0;
    for (int i = 0; i < reg_size; ++i) {
        const double w = modgrad->data[reg[i].x + std::size_t(reg[i].y) * modgrad->xsize];
        x += double(reg[i].x) * w;
        y += double(reg[i].y) * w;
        sum += w;
    }
    if (!(sum > 0.0)) lsd_error("region2rect: weights sum equal to zero.");
    const double inverseSum = 1.0 / sum;
    x *= inverseSum;
    y *= inverseSum;

    const double theta = get_theta(reg, reg_size, x, y, modgrad, reg_angle, prec);
    const double dx = std::cos(theta);
    const double dy = std::sin(theta);
    // Starting from 0 is sound because the weighted centre lies within the spread of the points,
    // so the extremes fall on either side of it.
    double l_min = 0.0, l_max = 0.0, w_min = 0.0, w_max = 0.0;
    for (int i = 0; i < reg_size; ++i) {
        const double l = (double(reg[i].x) - x) * dx + (double(reg[i].y) - y) * dy;
        const double w = (double(reg[i].y) - y) * dx - (double(reg[i].x) - x) * dy;
        if (l > l_max) l_max = l;
        if (l < l_min) l_min = l;
        if (w > w_max) w_max = w;
        if (w < w_min) w_min = w;
    }
    rec->x1 = x + l_min * dx;
    rec->y1 = y + l_min * dy;
    rec->x2 = x + l_max * dx;
    rec->y2 = y + l_max * dy;
    rec->width = w_max - w_min;
    // A single straight row of pixels has no spread across, yet covers one pixel of thickness.
    // Without this the density would divide by zero.
    if (rec->width < 1.0) rec->width = 1.0;
    rec->x = x;
    rec->y = y;
    rec->theta = theta;
    rec->dx = dx;
    rec->dy = dy;
    rec->prec = prec;
    rec->p = p;
}

namespace {

// Checks shared by refine and reduce_region_radius. The messages must follow the order of the
// tests: reg, reg_size, prec, rec, used, angles.
void checkRefineInput(const char* const messages[6], region_point* reg, int* reg_size, double prec, rect* rec,
                      image_char used, image_double angles) {
    if (reg == nullptr) lsd_error(messages[0]);
    if (reg_size == nullptr) lsd_error(messages[1]);
    if (!(prec >= 0.0)) lsd_error(messages[2]);
    if (rec == nullptr) lsd_error(messages[3]);
    if (used == nullptr || used->data == nullptr) lsd_error(messages[4]);
    if (angles == nullptr || angles->data == nullptr) lsd_error(messages[5]);
}

}  // namespace

// Cuts the region down to ever smaller circles around its seed until the rectangle is dense
// enough. On success reg, rec and used describe the smaller region; false means that fewer than
// two points were left.
bool reduce_region_radius(region_point* reg, int* reg_size, image_double modgrad, double reg_angle, double prec,
                          double p, rect* rec, image_char used, image_double angles, double density_th) {
    static const char* const messages[6] = {
        "reduce_region_radius: invalid pointer 'reg'.",   "reduce_region_radius: invalid pointer 'reg_size'.",
        "reduce_region_radius: 'prec' must be positive.", "reduce_region_radius: invalid pointer 'rec'.",
        "reduce_region_radius: invalid image 'used'.",    "reduce_region_radius: invalid image 'angles'."};
    checkRefineInput(messages, reg, reg_size, prec, rec, used, angles);

    double current = density(*reg_size, rec);
    if (current >= density_th) return true;
    // The seed is the first point of the region. Its distance of 0 keeps it from being removed, so
    // it stays at index 0 through the swaps below.
    const double xc = reg[0].x;
    const double yc = reg[0].y;
    double rad = std::fmax(distance(xc, yc, rec->x1, rec->y1), distance(xc, yc, rec->x2, rec->y2));
    const std::uint32_t X = used->xsize;
    while (true) {
        // Each round takes a quarter off: 10, 7.5, 5.625. The points are distinct pixels, so once
        // the radius is below 1 just the seed remains and the loop ends.
        rad *= 0.75;
        for (int i = 0; i < *reg_size; ++i) {
            if (distance(xc, yc, reg[i].x, reg[i].y) <= rad) continue;
            // Gives the dropped pixel back, so that a later seed may use it.
            used->data[reg[i].x + std::size_t(reg[i].y) * X] = 0;
            // The last point fills the gap, and stepping i back makes sure that it is tested too.
            reg[i] = reg[*reg_size - 1];
            --*reg_size;
            --i;
        }
        // Has to precede region2rect, which throws on a region this small.
        if (*reg_size < 2) return false;
        region2rect(reg, *reg_size, modgrad, reg_angle, prec, p, rec);
        current = density(*reg_size, rec);
        if (current >= density_th) return true;
    }
}

// Accepts a region that is dense enough; otherwise grows it again from the same seed with a
// tolerance drawn from the angles near that seed, and shrinks its radius if that does not suffice.
// This separates, for example, a curve that was taken for one thick line.
bool refine(region_point* reg, int* reg_size, image_double modgrad, double reg_angle, double prec, double p, rect* rec,
            image_char used, image_double angles, double density_th) {
    static const char* const messages[6] = {"refine: invalid pointer 'reg'.",   "refine: invalid pointer 'reg_size'.",
                                            "refine: 'prec' must be positive.", "refine: invalid pointer 'rec'.",
                                            "refine: invalid image 'used'.",    "refine: invalid image 'angles'."};
    checkRefineInput(messages, reg, reg_size, prec, rec, used, angles);

    if (density(*reg_size, rec) >= density_th) return true;

    const int xc = reg[0].x;
    const int yc = reg[0].y;
    const std::uint32_t X = angles->xsize;
    const double ang_c = angles->data[xc + std::size_t(yc) * X];
    double sum = 0.0, s_sum = 0.0;
    int n = 0;
    for (int i = 0; i < *reg_size; ++i) {
        // The whole region is unmarked first, because region_grow skips marked pixels and could
        // not take any of them again.
        used->data[reg[i].x + std::size_t(reg[i].y) * X] = 0;
        if (distance(xc, yc, reg[i].x, reg[i].y) < rec->width) {
            // Signed differences from the seed's angle avoid the jump at plus or minus pi that raw
            // angles would bring into the mean.
            const double d = signed_angle_difference(angles->data[reg[i].x + std::size_t(reg[i].y) * X], ang_c);
            sum += d;
            s_sum += d * d;
            ++n;
        }
    }
    const double inverseN = 1.0 / double(n);  // n >= 1: the seed is at distance 0 < width
    const double mean = sum * inverseN;
    // Twice the standard deviation of the differences. For 0, 0.1 and 0.2 the mean is 0.1, the
    // variance 0.00667 and tau about 0.163 radians.
    const double tau = 2.0 * std::sqrt((s_sum - 2.0 * mean * sum) * inverseN + mean * mean);

    double new_angle = reg_angle;
    region_grow(xc, yc, angles, reg, reg_size, &new_angle, used, tau);
    if (*reg_size < 2) return false;
    // The rectangle keeps prec and p rather than tau, so the tolerance and its probability still
    // belong together in the validation.
    region2rect(reg, *reg_size, modgrad, new_angle, prec, p, rec);
    if (density(*reg_size, rec) >= density_th) return true;
    return reduce_region_radius(reg, reg_size, modgrad, new_angle, prec, p, rec, used, angles, density_th);
}

// Runs the whole detection and returns tuples of x1, y1, x2, y2 and width in input pixels; the
// caller owns the list. A non-null region receives an image of the resampled size that holds the
// segment's number, counted from 1, or 0 outside segments. Bad arguments throw LsdError, and
// region is then left unwritten.
ntuple_list lsd_detect(image_double image, double scale, double sigma_scale, double quant, double ang_th,
                       double nfa_log_threshold, double density_th, int n_bins, double max_grad, image_int* region) {
    NtupleOwner result(new_ntuple_list(5));
    if (!isValidImage(image)) lsd_error("invalid image input.");
    if (!(scale > 0.0)) lsd_error("'scale' value must be positive.");
    if (!(sigma_scale > 0.0)) lsd_error("'sigma_scale' value must be positive.");
    if (!(quant >= 0.0)) lsd_error("'quant' value must be positive.");
    if (!(ang_th > 0.0 && ang_th < 180.0)) lsd_error("'ang_th' value must be in the range (0,180).");
    if (!(density_th >= 0.0 && density_th <= 1.0)) lsd_error("'density_th' value must be in the range [0,1].");
    if (n_bins <= 0) lsd_error("'n_bins' value must be positive.");
    if (!(max_grad > 0.0)) lsd_error("'max_grad' value must be positive.");

    const double prec = ang_th * kDegreesToRadians;
    const double p = ang_th * kOneOver180;
    // Gradient magnitude at which an error of quant can turn the angle by prec. For 2 and 22.5
    // degrees it is 2 / 0.3827 = 5.23; ll_angle leaves pixels at or below it without an angle.
    const double rho = quant / std::sin(prec);

    pixel_node* list = nullptr;
    pixel_node* nodeMemory = nullptr;
    image_double modgradRaw = nullptr;
    ImageDoubleOwner angles;
    if (scale != 1.0) {
        ImageDoubleOwner scaled(gaussian_sampler(image, scale, sigma_scale));
        angles.reset(ll_angle(scaled.get(), rho, &list, &nodeMemory, &modgradRaw, unsigned(n_bins), max_grad));
    } else {
        angles.reset(ll_angle(image, rho, &list, &nodeMemory, &modgradRaw, unsigned(n_bins), max_grad));
    }
    // The raw results go to their owners before the next step that can throw, or they would leak.
    ImageDoubleOwner modgrad(modgradRaw);
    std::unique_ptr<pixel_node, decltype(&std::free)> nodes(nodeMemory, &std::free);

    // Size of the resampled image. Coordinates stay in its pixels until a segment is accepted.
    const std::uint32_t X = angles->xsize;
    const std::uint32_t Y = angles->ysize;
    const double log_test_count = logTestCount(X, Y);
    const int min_reg_size = minimalRegionSize(X, Y, p);

    ImageCharOwner used(new_image_char_ini(X, Y, 0));
    // A region can at most take each pixel once, so this size fits any region, and the one buffer
    // serves all seeds.
    std::unique_ptr<region_point, decltype(&std::free)> reg(
        static_cast<region_point*>(std::calloc(std::size_t(X) * Y, sizeof(region_point))), &std::free);
    if (reg == nullptr) lsd_error("not enough memory!");
    ImageIntOwner regions;
    if (region != nullptr) regions.reset(new_image_int_ini(X, Y, 0));

    const double inverseScale = 1.0 / scale;
    int segmentCount = 0;
    for (; list != nullptr; list = list->next) {
        const std::size_t adr = list->x + std::size_t(list->y) * X;
        if (used->data[adr] != 0 || angles->data[adr] == kNotDefined) continue;
        int reg_size = 0;
        double reg_angle = 0.0;
        region_grow(list->x, list->y, angles.get(), reg.get(), &reg_size, &reg_angle, used.get(), prec);
        // Too few pixels to be significant even if they are all aligned. Their marks stay, so they
        // do not start or join another region.
        if (reg_size < min_reg_size) continue;
        rect rec;
        region2rect(reg.get(), reg_size, modgrad.get(), reg_angle, prec, p, &rec);
        if (!refine(reg.get(), &reg_size, modgrad.get(), reg_angle, prec, p, &rec, used.get(), angles.get(),
                    density_th))
            continue;
        const double log_nfa = rect_improve(&rec, angles.get(), log_test_count, nfa_log_threshold);
        // At a threshold of 0 a rectangle passes if fewer than one false alarm is expected.
        if (log_nfa <= nfa_log_threshold) continue;

        ++segmentCount;
        // Angles belong to the middle of a 2 by 2 block, half a pixel right of and below the pixel
        // they are stored at. The shift is in resampled pixels and so comes before the scaling: at
        // scale 0.8, 10 becomes 10.5 and then 13.125.
        rec.x1 += 0.5;
        rec.y1 += 0.5;
        rec.x2 += 0.5;
        rec.y2 += 0.5;
        if (scale != 1.0) {
            rec.x1 *= inverseScale;
            rec.y1 *= inverseScale;
            rec.x2 *= inverseScale;
            rec.y2 *= inverseScale;
            rec.width *= inverseScale;
        }
        add_5tuple(result.get(), rec.x1, rec.y1, rec.x2, rec.y2, rec.width);
        if (regions != nullptr)
            for (int i = 0; i < reg_size; ++i)
                regions->data[reg.get()[i].x + std::size_t(reg.get()[i].y) * X] = segmentCount;
    }
    if (region != nullptr) *region = regions.release();
    return result.release();
}

// Lets LsdError through, unlike the pixel entry points, so callers have to catch it themselves.
ntuple_list lsd_with_scale(image_double image, double scale) {
    return lsd_detect(image, scale, 0.6, 2.0, 22.5, 0.0, 0.7, 1024, 255.0, nullptr);
}

ntuple_list lsd_with_defaults(image_double image) { return lsd_with_scale(image, 0.8); }

// Expects one float per pixel; values from 0 to 1 become 0 to 255, which matches the maximum
// gradient passed to lsd_detect.
int detectLineSegmentsGray(const float* pixels, int width, int height, float** segments, float angleFactor) {
    return detectLineSegments(pixels, width, height, segments, angleFactor,
                              [pixels](std::size_t i) { return pixels[i] * 255.0f; });
}

// Expects three interleaved floats per pixel. The weights add up to 255, so white (1, 1, 1) gives
// the same brightness as a grey value of 1.
int detectLineSegmentsRGB(const float* pixels, int width, int height, float** segments, float angleFactor) {
    return detectLineSegments(pixels, width, height, segments, angleFactor, [pixels](std::size_t i) {
        const float* px = pixels + 3 * i;
        return 76.245f * px[0] + 149.685f * px[1] + 29.07f * px[2];
    });
}

// Expects four interleaved floats per pixel; the first is skipped and has no effect on the
// brightness.
int detectLineSegmentsARGB(const float* pixels, int width, int height, float** segments, float angleFactor) {
    return detectLineSegments(pixels, width, height, segments, angleFactor, [pixels](std::size_t i) {
        const float* px = pixels + 4 * i;
        return 76.245f * px[1] + 149.685f * px[2] + 29.07f * px[3];
    });
}

}  // namespace vusk
