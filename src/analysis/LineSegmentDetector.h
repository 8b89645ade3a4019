// Straight line segments of an image by the a-contrario line segment detector:
// Gaussian sub-sampling, level-line angles of a 2x2 gradient, seeds
// pseudo-ordered by gradient magnitude, region growing, rectangle fitting,
// density refinement and validation by the number of false alarms. All in
// double precision; only the entry points read and write floats.
#pragma once

#include "analysis/LineSegmentContainers.h"

namespace vusk {

// A pixel of the seed list; the bin lists thread through one node array.
struct pixel_node {
    int x, y;
    pixel_node* next;
};

// A pixel of a region under construction.
struct region_point {
    int x, y;
};

// Returns the 5-tuples (x1, y1, x2, y2, width) of the segments; the caller
// frees the list with free_ntuple_list. With region, also stores there an
// image of the sampled size holding the 1-based segment number of each pixel
// its final region took (0 elsewhere), freed with free_image_int.
ntuple_list lsd_detect(image_double image, double scale, double sigma_scale, double quant, double ang_th,
                       double nfa_log_threshold, double density_th, int n_bins, double max_grad, image_int* region);
ntuple_list lsd_with_scale(image_double image, double scale);
ntuple_list lsd_with_defaults(image_double image);

// log10 of the number of tests, (X·Y)^(5/2), on an X x Y sampled image.
double logTestCount(std::uint32_t X, std::uint32_t Y);
// The fewest pixels a region needs to be meaningful at alignment probability
// p; never below 2, since a single pixel has no direction.
int minimalRegionSize(std::uint32_t X, std::uint32_t Y, double p);

image_double gaussian_sampler(image_double in, double scale, double sigma_scale);
// Fills the single tuple of kernel (dim taps) with a normalised Gaussian of
// sigma centred at mean.
void gaussian_kernel(ntuple_list kernel, double sigma, double mean);

// Level-line angles (kNotDefined where the gradient is at most threshold) and
// gradient magnitudes; *list_p receives the pixels of defined angle in
// decreasing gradient order (n_bins bins up to max_grad), threaded through the
// node array *mem_p, which the caller frees with free().
image_double ll_angle(image_double in, double threshold, pixel_node** list_p, pixel_node** mem_p, image_double* modgrad,
                      unsigned n_bins, double max_grad);

void region_grow(int x, int y, image_double angles, region_point* reg, int* reg_size, double* reg_angle,
                 image_char used, double prec);
void region2rect(const region_point* reg, int reg_size, image_double modgrad, double reg_angle, double prec, double p,
                 rect* rec);
double get_theta(const region_point* reg, int reg_size, double x, double y, image_double modgrad, double reg_angle,
                 double prec);
bool refine(region_point* reg, int* reg_size, image_double modgrad, double reg_angle, double prec, double p, rect* rec,
            image_char used, image_double angles, double density_th);
bool reduce_region_radius(region_point* reg, int* reg_size, image_double modgrad, double reg_angle, double prec,
                          double p, rect* rec, image_char used, image_double angles, double density_th);

// Entry points: grey levels 0..255 from the pixels, a detection with an angle
// tolerance of angleFactor x 11.25 degrees (0 < angleFactor < 16), and the
// segments as count x 5 floats (x1, y1, x2, y2, width) from the MemoryManager
// pool in *segments (allocated even for 0 segments; the caller frees it with
// MemoryManager::free). Returns the count; a failed detection reports 0.
int detectLineSegmentsGray(const float* pixels, int width, int height, float** segments, float angleFactor);
int detectLineSegmentsRGB(const float* pixels, int width, int height, float** segments, float angleFactor);
int detectLineSegmentsARGB(const float* pixels, int width, int height, float** segments, float angleFactor);

}  // namespace vusk
