/*
 * Supplies the storage, geometry and statistics for detecting line segments in an image of angles.
 * rect_improve tries variants of a rectangle and scores each through rect_nfa, which walks the
 * covered pixels with the rectangle iterator, counts those whose angle agrees, and hands both
 * counts to nfa. Higher scores mean a less likely chance alignment. Lists, images and iterators
 * are malloc blocks owned by the caller. Failed checks end in lsd_error, which throws, so anything
 * held at that moment must be released first or have an owner.
 */
#include "analysis/LineSegmentContainers.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vusk {

namespace {

constexpr double kTwoPi = 6.28318530718;
constexpr double kThreeHalvesPi = 4.71238898038;
constexpr double kPi = 3.141592653589793;
constexpr double kLog10OfE = 0.43429448190325176;
// Tolerance of nearly_equal: 100 times the double epsilon.
constexpr double kRelativeErrorFactor = 100.0;
// Entry 0 is never filled; nfa starts at i = k + 1 >= 2 and divides directly from this index up.
constexpr int kReciprocalCount = 100000;

// 1/i for the binomial tail; filled once before any detection reads it, so
// detections may run at the same time.
const double* reciprocals() {
    static double table[kReciprocalCount];
    static std::once_flag filled;
    std::call_once(filled, [] {
        for (int i = 1; i < kReciprocalCount; ++i) table[i] = 1.0 / i;
    });
    return table;
}

// Allocates header and pixels as two blocks, to be released together by freeImage. The pixels
// start at zero because of calloc.
template <class Image>
Image* newImage(std::uint32_t xsize, std::uint32_t ysize, const char* sizeMessage) {
    using Element = std::remove_pointer_t<decltype(Image::data)>;
    if (xsize == 0 || ysize == 0) lsd_error(sizeMessage);
    auto* image = static_cast<Image*>(std::malloc(sizeof(Image)));
    if (image == nullptr) lsd_error("not enough memory.");
    // Widening before the product matters where size_t has 64 bits: 70000 x 70000 exceeds 32 bits.
    image->data = static_cast<Element*>(std::calloc(std::size_t(xsize) * ysize, sizeof(Element)));
    if (image->data == nullptr) {
        // The header has to go before lsd_error, which does not return.
        std::free(image);
        lsd_error("not enough memory.");
    }
    image->xsize = xsize;
    image->ysize = ysize;
    return image;
}

template <class Image, class Value>
void fillImage(Image* image, Value value) {
    const std::size_t n = std::size_t(image->xsize) * image->ysize;
    for (std::size_t i = 0; i < n; ++i) image->data[i] = value;
}

// Unlike free, a null image is an error here and throws.
template <class Image>
void freeImage(Image* image, const char* message) {
    if (image == nullptr || image->data == nullptr) lsd_error(message);
    std::free(image->data);
    std::free(image);
}

void rect_copy(const rect* in, rect* out) {
    if (in == nullptr || out == nullptr) lsd_error("rect_copy: invalid 'in' or 'out'.");
    *out = *in;
}

// Windschitl's formula gets more accurate as x grows, so small arguments take the Lanczos sum
// instead.
double lgamma_of(double x) { return x > 15.0 ? lgamma_windschitl(x) : lgamma_lanczos(x); }

}  // namespace

// Never returns. The checks in this file rely on that and go on to use the pointer without an else
// branch.
void lsd_error(const char* message) {
    std::fprintf(stderr, "LSD Error: %s\n", message);
    throw LsdError(message);
}

ntuple_list new_ntuple_list(unsigned dim) {
    if (dim == 0) lsd_error("new_ntuple_list: 'dim' must be positive.");
    auto* list = static_cast<ntuple_list>(std::malloc(sizeof(ntuple_list_s)));
    if (list == nullptr) lsd_error("not enough memory.");
    list->size = 0;
    // Room for one tuple at first; add_5tuple doubles it on demand, giving 1, 2, 4, 8 and so on.
    list->max_size = 1;
    list->dim = dim;
    list->values = static_cast<double*>(std::malloc(dim * sizeof(double)));
    if (list->values == nullptr) {
        std::free(list);
        lsd_error("not enough memory.");
    }
    return list;
}

void enlarge_ntuple_list(ntuple_list list) {
    if (list == nullptr || list->values == nullptr || list->max_size == 0)
        lsd_error("enlarge_ntuple_list: invalid n-tuple.");
    // Keeps the doubling below from wrapping the 32-bit capacity.
    if (list->max_size > UINT32_MAX / 2) lsd_error("not enough memory.");
    const unsigned grown = list->max_size * 2;
    void* values = std::realloc(list->values, std::size_t(list->dim) * grown * sizeof(double));
    // The old block stays with the list when realloc fails, so its owner still frees it.
    if (values == nullptr) lsd_error("not enough memory.");
    list->values = static_cast<double*>(values);
    // Capacity is raised only once the larger block is in place, so a failed enlargement leaves
    // the list consistent.
    list->max_size = grown;
}

void add_5tuple(ntuple_list list, double v1, double v2, double v3, double v4, double v5) {
    if (list == nullptr) lsd_error("add_5tuple: invalid n-tuple input.");
    if (list->dim != 5) lsd_error("add_5tuple: the n-tuple must be a 5-tuple.");
    if (list->size == list->max_size) enlarge_ntuple_list(list);
    if (list->values == nullptr) lsd_error("add_5tuple: invalid n-tuple input.");
    // Tuples lie back to back: with size 2 the new one starts at value 10. size is raised last,
    // after all five values are written.
    double* t = list->values + std::size_t(list->size) * list->dim;
    t[0] = v1;
    t[1] = v2;
    t[2] = v3;
    t[3] = v4;
    t[4] = v5;
    ++list->size;
}

void free_ntuple_list(ntuple_list list) {
    if (list == nullptr || list->values == nullptr) lsd_error("free_ntuple_list: invalid n-tuple input.");
    std::free(list->values);
    std::free(list);
}

image_char new_image_char(std::uint32_t xsize, std::uint32_t ysize) {
    return newImage<image_char_s>(xsize, ysize, "new_image_char: invalid image size.");
}
image_char new_image_char_ini(std::uint32_t xsize, std::uint32_t ysize, unsigned char value) {
    image_char image = new_image_char(xsize, ysize);
    fillImage(image, value);
    return image;
}
void free_image_char(image_char image) { freeImage(image, "free_image_char: invalid input image."); }

image_int new_image_int(std::uint32_t xsize, std::uint32_t ysize) {
    return newImage<image_int_s>(xsize, ysize, "new_image_int: invalid image size.");
}
image_int new_image_int_ini(std::uint32_t xsize, std::uint32_t ysize, int value) {
    image_int image = new_image_int(xsize, ysize);
    fillImage(image, value);
    return image;
}
void free_image_int(image_int image) { freeImage(image, "free_image_int: invalid input image."); }

image_double new_image_double(std::uint32_t xsize, std::uint32_t ysize) {
    return newImage<image_double_s>(xsize, ysize, "new_image_double: invalid image size.");
}
image_double new_image_double_ini(std::uint32_t xsize, std::uint32_t ysize, double value) {
    image_double image = new_image_double(xsize, ysize);
    fillImage(image, value);
    return image;
}
void free_image_double(image_double image) { freeImage(image, "free_image_double: invalid input image."); }

// Relative comparison with a limit of about 2.2e-14: 1 and 1 + 1e-14 count as equal, 1 and 1 +
// 1e-13 do not.
bool nearly_equal(double a, double b) {
    if (a == b) return true;
    const double difference = std::fabs(a - b);
    double largest = std::fmax(std::fabs(a), std::fabs(b));
    // Keeps the divisor away from 0 for tiny inputs. Against 0 the test therefore holds only up to
    // about 4.9e-322, in effect an underflowed value.
    if (largest < DBL_MIN) largest = DBL_MIN;
    return difference / largest <= kRelativeErrorFactor * DBL_EPSILON;
}

// Height at column x of the side from (x1, y1) to (x2, y2), which must be ordered by x and contain
// x. The side (0, 0) to (4, 2) gives 0.5 at x = 1.
double inter_low(double x, double x1, double y1, double x2, double y2) {
    if (x1 > x2 || x < x1 || x > x2) {
        std::fprintf(stderr, "inter_low: x %g x1 %g x2 %g.\n", x, x1, x2);
        lsd_error("impossible situation.");
    }
    if (nearly_equal(x1, x2)) return std::fmin(y1, y2);  // a vertical side: no division by ~0
    return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

double inter_hi(double x, double x1, double y1, double x2, double y2) {
    if (x1 > x2 || x < x1 || x > x2) {
        std::fprintf(stderr, "inter_hi: x %g x1 %g x2 %g.\n", x, x1, x2);
        lsd_error("impossible situation.");
    }
    // The upper bound takes the higher end of a vertical side and inter_low the lower one, so that
    // column covers the whole side.
    if (nearly_equal(x1, x2)) return std::fmax(y1, y2);
    return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

// Corner 2 is the rightmost one after the reordering in ri_ini, so the walk ends when the column
// passes it.
bool ri_end(const rect_iterator* it) {
    if (it == nullptr) lsd_error("ri_end: NULL iterator.");
    return double(it->x) > it->vx[2];
}

// Moves up one pixel, then on to later columns while the current one is used up. The loop repeats
// because a narrow column may hold no integer row: bounds 1.2 and 1.8 start at y = 2, already past
// the end.
void ri_inc(rect_iterator* it) {
    if (it == nullptr) lsd_error("ri_inc: NULL iterator.");
    if (!ri_end(it)) ++it->y;
    while (double(it->y) > it->ye && !ri_end(it)) {
        ++it->x;
        // Past the last corner the interpolation below would be out of range and throw.
        if (ri_end(it)) break;
        const double x = it->x;
        // The lower edge runs through corners 0, 3, 2 and the upper one through 0, 1, 2; each
        // switches sides at its middle corner.
        it->ys = x < it->vx[3] ? inter_low(x, it->vx[0], it->vy[0], it->vx[3], it->vy[3])
                               : inter_low(x, it->vx[3], it->vy[3], it->vx[2], it->vy[2]);
        it->ye = x < it->vx[1] ? inter_hi(x, it->vx[0], it->vy[0], it->vx[1], it->vy[1])
                               : inter_hi(x, it->vx[1], it->vy[1], it->vx[2], it->vy[2]);
        it->y = int(std::ceil(it->ys));
    }
}

// The caller owns the iterator and must release it with std::free. For a segment from (0, 0) to
// (4, 0) with dx = 1, dy = 0 and width 2 it visits columns 0 to 4 and rows -1 to 1, 15 pixels.
rect_iterator* ri_ini(const rect* rec) {
    if (rec == nullptr) lsd_error("ri_ini: invalid rectangle.");
    auto* it = static_cast<rect_iterator*>(std::malloc(sizeof(rect_iterator)));
    if (it == nullptr) lsd_error("ri_ini: Not enough memory.");
    const double half = rec->width / 2.0;
    const double vx[4] = {rec->x1 - rec->dy * half, rec->x2 - rec->dy * half, rec->x2 + rec->dy * half,
                          rec->x1 + rec->dy * half};
    const double vy[4] = {rec->y1 + rec->dx * half, rec->y2 + rec->dx * half, rec->y2 - rec->dx * half,
                          rec->y1 - rec->dx * half};
    // Rotates the corner numbering so that corner 0 is the leftmost, whichever way the segment
    // points. ri_end and ri_inc depend on this order.
    int offset;
    if (rec->x1 < rec->x2 && rec->y1 <= rec->y2)
        offset = 0;
    else if (rec->x1 >= rec->x2 && rec->y1 < rec->y2)
        offset = 1;
    else if (rec->x1 > rec->x2 && rec->y1 >= rec->y2)
        offset = 2;
    else
        offset = 3;
    for (int k = 0; k < 4; ++k) {
        it->vx[k] = vx[(offset + k) % 4];
        it->vy[k] = vy[(offset + k) % 4];
    }
    // Starts one column early with an empty range, so the ri_inc call below steps onto the first
    // real pixel.
    it->x = int(std::ceil(it->vx[0])) - 1;
    it->y = int(std::ceil(it->vy[0]));
    it->ys = it->ye = -DBL_MAX;
    try {
        ri_inc(it);
    } catch (...) {
        std::free(it);
        throw;
    }
    return it;
}

bool isaligned(int x, int y, image_double angles, double theta, double prec) {
    if (angles == nullptr || angles->data == nullptr) lsd_error("isaligned: invalid image 'angles'.");
    if (x < 0 || y < 0 || x >= int(angles->xsize) || y >= int(angles->ysize))
        lsd_error("isaligned: (x,y) out of the image.");
    // A tolerance of exactly 0 comes from a refinement of identical angles; it is legal.
    if (!(prec >= 0.0)) lsd_error("isaligned: 'prec' must be positive.");
    const double a = angles->data[x + std::size_t(y) * angles->xsize];
    if (a == kNotDefined) return false;
    double d = std::fabs(theta - a);
    // Angles on both sides of the ±pi seam are close: 3.1 and -3.1 differ by 6.2, which becomes
    // about 0.08. Differences between pi and 3/2 pi stay unwrapped, but their true distance is
    // still above pi/2, so the test suits tolerances up to pi/2.
    if (d > kThreeHalvesPi) d = std::fabs(d - kTwoPi);
    // Strict, so a tolerance of 0 aligns no pixel.
    return d < prec;
}

// Brings the difference into (-pi, pi]: 3 minus -3 is 6 and comes back as about -0.283.
double signed_angle_difference(double a, double b) {
    double d = a - b;
    while (d <= -kPi) d += kTwoPi;
    while (d > kPi) d -= kTwoPi;
    return d;
}

double angle_distance(double a, double b) { return std::fabs(signed_angle_difference(a, b)); }

// Natural logarithm of the gamma function for x > 0. Summing logarithms avoids the overflow that
// the factorials of large pixel counts would cause.
double lgamma_lanczos(double x) {
    static const double q[7] = {75122.6331530, 80916.6278952, 36308.2951477, 8687.24529705,
                                1168.92649479, 83.8676043424, 2.50662827511};
    double a = (x + 0.5) * std::log(x + 5.5) - (x + 5.5);
    double b = 0.0;
    for (int n = 0; n < 7; ++n) {
        a -= std::log(x + double(n));
        b += q[n] * std::pow(x, double(n));
    }
    return a + std::log(b);
}

double lgamma_windschitl(double x) {
    return 0.918938533204673 + (x - 0.5) * std::log(x) - x +
           0.5 * x * std::log(x * std::sinh(1.0 / x) + 1.0 / (810.0 * std::pow(x, 6.0)));
}

// Minus log10 of the expected number of chance detections: the probability that at least k of n
// pixels align when each does so with probability p, times 10^log_test_count tests.
double nfa(int n, int k, double p, double log_test_count) {
    if (n < 0 || k < 0 || k > n || !(p > 0.0) || !(p < 1.0)) lsd_error("nfa: wrong n, k or p values.");
    if (n == 0 || k == 0) return -log_test_count;
    // With every pixel aligned the tail is just p^n: n = 10 and p = 0.125 give about 9.03 before
    // the test count is subtracted.
    if (n == k) return -log_test_count - double(n) * std::log10(p);

    const double p_term = p / (1.0 - p);
    // Logarithm of the first tail term, C(n, k) p^k (1 - p)^(n - k), built from log-gammas because
    // the binomial itself can overflow.
    const double log1term = lgamma_of(double(n) + 1.0) - lgamma_of(double(k) + 1.0) - lgamma_of(double(n - k) + 1.0) +
                            double(k) * std::log(p) + double(n - k) * std::log(1.0 - p);
    double term = std::exp(log1term);
    if (nearly_equal(term, 0.0)) {
        // The first term underflows: it alone stands for the tail when the count is significant.
        if (double(k) > double(n) * p) return -log1term * kLog10OfE - log_test_count;
        // At or below the expected count the tail is taken as 1, as for k = 0.
        return -log_test_count;
    }
    const double* inverse = reciprocals();
    double tail = term;
    constexpr double kTolerance = 0.1;  // stop once the rest changes the result by under 10 %
    for (int i = k + 1; i <= n; ++i) {
        const double inv = i < kReciprocalCount ? inverse[i] : 1.0 / double(i);
        const double bin_term = double(n - i + 1) * inv;
        // Ratio of each binomial term to the one before, so no further factorials are needed. For
        // n = 4, k = 2, p = 0.5 the terms are 0.375, 0.25 and 0.0625, a full tail of 0.6875.
        const double mult = bin_term * p_term;
        term *= mult;
        tail += term;
        if (bin_term < 1.0) {
            // The ratios shrink as i grows, so a geometric series with the current ratio bounds
            // the terms still to come.
            const double err = term * ((1.0 - std::pow(mult, double(n - i + 1))) / (1.0 - mult) - 1.0);
            if (err < kTolerance * std::fabs(-std::log10(tail) - log_test_count) * tail) break;
        }
    }
    return -std::log10(tail) - log_test_count;
}

double rect_nfa(const rect* rec, image_double angles, double log_test_count) {
    if (rec == nullptr) lsd_error("rect_nfa: invalid rectangle.");
    if (angles == nullptr || angles->data == nullptr) lsd_error("rect_nfa: invalid 'angles'.");
    int pixels = 0;
    int aligned = 0;
    // Frees the iterator on every path, including a throw from isaligned or ri_inc.
    std::unique_ptr<rect_iterator, decltype(&std::free)> it(ri_ini(rec), &std::free);
    for (; !ri_end(it.get()); ri_inc(it.get())) {
        const int x = it->x;
        const int y = it->y;
        // Pixels outside the image enter neither count, and isaligned would throw on them.
        if (x < 0 || y < 0 || x >= int(angles->xsize) || y >= int(angles->ysize)) continue;
        ++pixels;
        if (isaligned(x, y, angles, rec->theta, rec->prec)) ++aligned;
    }
    return nfa(pixels, aligned, rec->p, log_test_count);
}

// rec is updated in place whenever a trial scores higher, so the returned value belongs to the
// rectangle left in it. Stages run in a fixed order, and the search stops as soon as the threshold
// is exceeded.
double rect_improve(rect* rec, image_double angles, double log_test_count, double nfa_log_threshold) {
    constexpr double kDelta = 0.5;
    constexpr double kHalfDelta = kDelta / 2.0;
    double log_nfa = rect_nfa(rec, angles, log_test_count);
    if (log_nfa > nfa_log_threshold) return log_nfa;

    rect r;
    auto keepIfBetter = [&] {
        const double candidate = rect_nfa(&r, angles, log_test_count);
        // Strictly greater, so a tie keeps the earlier rectangle. A losing trial is not undone in
        // r; the next step builds on it.
        if (candidate > log_nfa) {
            log_nfa = candidate;
            rect_copy(&r, rec);
        }
    };
    auto finerPrecision = [&] {
        rect_copy(rec, &r);
        for (int n = 0; n < 5; ++n) {
            // Probability and angle tolerance shrink together: from p = 0.125 five halvings reach
            // about 0.0039, with the tolerance going from 0.39 to 0.012.
            r.p /= 2.0;
            r.prec = r.p * kPi;
            keepIfBetter();
        }
    };
    // side: 0 narrows about the centre, +1 / -1 moves one long side inwards.
    auto narrower = [&](double side) {
        // Each stage restarts from the best rectangle so far, not from the last trial of the stage
        // before.
        rect_copy(rec, &r);
        for (int n = 0; n < 5; ++n) {
            // Keeps the width at 0.5 or more: a width of 2 gets trials at 1.5, 1.0 and 0.5, and
            // the remaining rounds do nothing.
            if (r.width - kDelta < 0.5) continue;
            // Shifting the axis by 0.25 while the width loses 0.5 leaves one long side where it
            // was and moves the other in by 0.5. With side 0 both move in by 0.25.
            r.x1 += -side * r.dy * kHalfDelta;
            r.y1 += side * r.dx * kHalfDelta;
            r.x2 += -side * r.dy * kHalfDelta;
            r.y2 += side * r.dx * kHalfDelta;
            r.width -= kDelta;
            keepIfBetter();
        }
    };

    finerPrecision();
    if (log_nfa > nfa_log_threshold) return log_nfa;
    narrower(0.0);
    if (log_nfa > nfa_log_threshold) return log_nfa;
    narrower(1.0);
    if (log_nfa > nfa_log_threshold) return log_nfa;
    narrower(-1.0);
    if (log_nfa > nfa_log_threshold) return log_nfa;
    // Worth repeating because narrowing may have changed the rectangle; this result is returned
    // whether or not it passes the threshold.
    finerPrecision();
    return log_nfa;
}

}  // namespace vusk
