// The support layer of the line segment detector: its images and tuple lists
// on the C heap, the alignment test of a level-line angle, and the a-contrario
// validation (number of false alarms) of a candidate rectangle.
//
// Every failed check writes "LSD Error: <message>" to standard error and throws
// LsdError, which abandons the detection; the entry points catch it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace vusk {

struct LsdError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes "LSD Error: <message>\n" to standard error and throws LsdError.
[[noreturn]] void lsd_error(const char* message);

// Marks a pixel whose level-line angle is undefined.
inline constexpr double kNotDefined = -1024.0;

struct ntuple_list_s {
    unsigned size;
    unsigned max_size;
    unsigned dim;
    double* values;
};
using ntuple_list = ntuple_list_s*;

ntuple_list new_ntuple_list(unsigned dim);
void enlarge_ntuple_list(ntuple_list list);
void add_5tuple(ntuple_list list, double v1, double v2, double v3, double v4, double v5);
void free_ntuple_list(ntuple_list list);

struct image_char_s {
    unsigned char* data;
    std::uint32_t xsize, ysize;
};
using image_char = image_char_s*;

struct image_int_s {
    int* data;
    std::uint32_t xsize, ysize;
};
using image_int = image_int_s*;

struct image_double_s {
    double* data;
    std::uint32_t xsize, ysize;
};
using image_double = image_double_s*;

image_char new_image_char(std::uint32_t xsize, std::uint32_t ysize);
image_char new_image_char_ini(std::uint32_t xsize, std::uint32_t ysize, unsigned char value);
void free_image_char(image_char image);
image_int new_image_int(std::uint32_t xsize, std::uint32_t ysize);
image_int new_image_int_ini(std::uint32_t xsize, std::uint32_t ysize, int value);
void free_image_int(image_int image);
image_double new_image_double(std::uint32_t xsize, std::uint32_t ysize);
image_double new_image_double_ini(std::uint32_t xsize, std::uint32_t ysize, double value);
void free_image_double(image_double image);

// Owners that release a container on every path out of a detection; they free
// directly so that unwinding never runs a check that could throw again.
struct LsdFree {
    void operator()(ntuple_list_s* list) const noexcept {
        std::free(list->values);
        std::free(list);
    }
    template <class Image>
    void operator()(Image* image) const noexcept {
        std::free(image->data);
        std::free(image);
    }
};
using NtupleOwner = std::unique_ptr<ntuple_list_s, LsdFree>;
using ImageCharOwner = std::unique_ptr<image_char_s, LsdFree>;
using ImageIntOwner = std::unique_ptr<image_int_s, LsdFree>;
using ImageDoubleOwner = std::unique_ptr<image_double_s, LsdFree>;

struct rect {
    double x1, y1, x2, y2;  // end points of the segment
    double width;
    double x, y;  // centre
    double theta;
    double dx, dy;  // cos and sin of theta
    double prec;    // angle tolerance in radians
    double p;       // probability that a pixel is aligned
};

struct rect_iterator {
    double vx[4], vy[4];  // corners in circular order
    double ys, ye;        // y range of the current column
    int x, y;             // current pixel
};

double inter_low(double x, double x1, double y1, double x2, double y2);
double inter_hi(double x, double x1, double y1, double x2, double y2);
// Allocates the iterator with malloc; the walker releases it with free.
rect_iterator* ri_ini(const rect* rec);
void ri_inc(rect_iterator* it);
bool ri_end(const rect_iterator* it);

bool nearly_equal(double a, double b);
bool isaligned(int x, int y, image_double angles, double theta, double prec);
double angle_distance(double a, double b);
double signed_angle_difference(double a, double b);

double lgamma_lanczos(double x);
double lgamma_windschitl(double x);
// -log10 of the number of false alarms of n pixels with k aligned ones, each
// aligned with probability p, among 10^log_test_count tests.
double nfa(int n, int k, double p, double log_test_count);
double rect_nfa(const rect* rec, image_double angles, double log_test_count);
// Tries finer precisions and narrower rectangles; leaves the best in rec and
// returns its -log10(NFA).
double rect_improve(rect* rec, image_double angles, double log_test_count, double nfa_log_threshold);

}  // namespace vusk
