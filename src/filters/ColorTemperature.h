// Colour temperature to RGB factors: the blackbody colour table, an analytic
// colour model and the white-balance gains the tint and sun-ray effects use.
#pragma once

#include "core/Types.h"

namespace vusk {

// Rows of the blackbody table: 2000 K to 40000 K in steps of 100 K.
inline constexpr int kBlackbodyTableRows = 381;

// The table row of a temperature: rows are not interpolated, a temperature
// between two rows takes the lower one; below 2100 K (and NaN) the 2000 K
// row, from 40000 K up the last row.
int blackbodyTableIndex(float kelvin);

// Writes the blackbody table colour of kelvin (largest channel 1).
void temperatureToRgb(float* r, float* g, float* b, float kelvin);

// The XYZ gains (X, Y, Z of the table colour of kelvin over those of
// referenceKelvin) that move a white at the reference to one at kelvin.
PixelRGB<float> blackbodyXyzGains(float kelvin, float referenceKelvin);

// Analytic colour of a temperature in linear ProPhoto RGB, scaled so that
// its largest channel is 1 (a negative red stays negative).
void kelvinToRgb(float kelvin, float* rgb);

// White-balance gains (r, 1, b) for a slider in [-1, 1]: -1 is 2000 K, 0 is
// 5000 K (unit gains), 1 is 50000 K.
void sliderToWhiteBalanceGains(float slider, float* gains);

// dst = src times the table colour of kelvin, relative to 5400 K; tint scales
// green. dst may be src.
void applyTemperatureTint(PixelRGB<float>* dst, const PixelRGB<float>* src, int width, int height, float kelvin,
                          float tint);

}  // namespace vusk
