// Guided filters: edge-preserving smoothing at a cost independent of the
// radius. In every (2R+1) x (2R+1) window (R = radius truncated toward zero)
// the output is the least-squares linear function a * guide + b of the guide
// that fits the input, with a regularised by eps = sigma * sigma; a and b are
// then averaged over the windows that contain each pixel. Flat regions
// (variance well below eps) come out as local means, strong edges survive.
//
// Self-guided forms use the image as its own guide. The two-image forms take
// a separate guide: channel c of the input is guided by channel c of the
// guide, so the output follows the guide's edges.
//
// guidedFilter computes the coefficients at full resolution, holding only
// the rows of them that the windows still read (2R + 1 and some slack).
// fastGuidedFilter computes them on a quarter-size area average with a
// quarter of the radius and enlarges them corner-aligned before applying
// them to the full-size image; its radius is therefore effectively a
// multiple of 4 (radius below 4 yields the bilinear enlargement of the
// reduced image).
//
// Images are packed rows (pixel (x, y) at y * width + x). dst may be the
// source (or the input or guide of the two-image forms). sigma must be
// positive: a window without variance would otherwise give 0 / 0. Width and
// height 0 write nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/Types.h"

namespace vusk {

void guidedFilter(const float* src, float* dst, std::size_t width, std::size_t height, float radius, float sigma);
void guidedFilter(const PixelRGB<float>* src, PixelRGB<float>* dst, std::size_t width, std::size_t height, float radius,
                  float sigma);
// The same with the filter's two temporaries (rings of rows of the
// coefficients, at most the image's size each) in scratch (room for
// guidedFilterScratchFloats(width, height, radius) floats) instead of pool
// memory: for a caller that holds mapped memory the filter can use.
void guidedFilter(const float* src, float* dst, std::size_t width, std::size_t height, float radius, float sigma,
                  float* scratch);
std::size_t guidedFilterScratchFloats(std::size_t width, std::size_t height, float radius);
// guidedFilter of src into dst mixed with mix as it is written: dst =
// (filtered - mix) * amount + mix, the filtered value rounded first, so the
// same as the filter followed by that mix. mix may be src, not dst.
void guidedFilterMixed(const PixelRGB<float>* src, PixelRGB<float>* dst, std::size_t width, std::size_t height,
                       float radius, float sigma, const PixelRGB<float>* mix, float amount);
// The self-guided filter of src handing its result to emit instead of an
// image: emit(first, values, n) takes the filtered floats first .. first +
// n - 1 (channels interleaved, rows packed; whole pixels of one row), each
// float once, from several threads at once, with the bits guidedFilter
// writes; values is scratch it may overwrite. The filter has read src at
// those floats for the last time then, so emit may write them: a pass that
// reads the filtered and the source value of a pixel needs no image of
// either beside the source. A radius the filter refuses emits nothing.
using GuidedEmit = std::function<void(std::int64_t first, float* values, std::int64_t n)>;
void guidedFilterEmit(const float* src, std::size_t width, std::size_t height, float radius, float sigma,
                      const GuidedEmit& emit);
void guidedFilterEmit(const PixelRGB<float>* src, std::size_t width, std::size_t height, float radius, float sigma,
                      const GuidedEmit& emit);
// Whether the guided filters take radius on a width x height image: one they
// refuse (a guard message) leaves dst as it was.
bool guidedFilterTakesRadius(std::size_t width, std::size_t height, float radius);
void guidedFilter(const PixelARGB<float>* src, PixelARGB<float>* dst, std::size_t width, std::size_t height,
                  float radius, float sigma);
void guidedFilter(const PixelRGBA<float>* src, PixelRGBA<float>* dst, std::size_t width, std::size_t height,
                  float radius, float sigma);

void fastGuidedFilter(const float* src, float* dst, std::size_t width, std::size_t height, float radius, float sigma);
void fastGuidedFilter(const PixelRGB<float>* src, PixelRGB<float>* dst, std::size_t width, std::size_t height,
                      float radius, float sigma);
void fastGuidedFilter(const PixelARGB<float>* src, PixelARGB<float>* dst, std::size_t width, std::size_t height,
                      float radius, float sigma);
// That filter handed out a row at a time instead of written: visit(y, row)
// gets row y's width filtered pixels, bit for bit those fastGuidedFilter
// writes, on any thread, each row once; no full-size output is held.
template <typename P>
using FastGuidedRowVisit = std::function<void(int y, const P* row)>;
void fastGuidedFilterRows(const PixelRGB<float>* src, std::size_t width, std::size_t height, float radius, float sigma,
                          const FastGuidedRowVisit<PixelRGB<float>>& visit);
void fastGuidedFilter(const PixelRGBA<float>* src, PixelRGBA<float>* dst, std::size_t width, std::size_t height,
                      float radius, float sigma);

// Input first, guide second.
void guidedFilter(const float* input, const float* guide, float* dst, std::size_t width, std::size_t height,
                  float radius, float sigma);
void guidedFilter(const PixelRGB<float>* input, const PixelRGB<float>* guide, PixelRGB<float>* dst, std::size_t width,
                  std::size_t height, float radius, float sigma);
void guidedFilter(const PixelARGB<float>* input, const PixelARGB<float>* guide, PixelARGB<float>* dst,
                  std::size_t width, std::size_t height, float radius, float sigma);
void guidedFilter(const PixelRGBA<float>* input, const PixelRGBA<float>* guide, PixelRGBA<float>* dst,
                  std::size_t width, std::size_t height, float radius, float sigma);

void fastGuidedFilter(const float* input, const float* guide, float* dst, std::size_t width, std::size_t height,
                      float radius, float sigma);
void fastGuidedFilter(const PixelRGB<float>* input, const PixelRGB<float>* guide, PixelRGB<float>* dst,
                      std::size_t width, std::size_t height, float radius, float sigma);
void fastGuidedFilter(const PixelARGB<float>* input, const PixelARGB<float>* guide, PixelARGB<float>* dst,
                      std::size_t width, std::size_t height, float radius, float sigma);
void fastGuidedFilter(const PixelRGBA<float>* input, const PixelRGBA<float>* guide, PixelRGBA<float>* dst,
                      std::size_t width, std::size_t height, float radius, float sigma);

}  // namespace vusk
