// Superpixels of a float RGB image: about count compact regions of similar
// colour, by SLIC on the image reduced to 8 bits per channel.
#pragma once

namespace vusk {

// rgb and out are width x height pixels of three floats. labels receives the
// superpixel of each pixel; out, when given, the image as the segmentation saw
// it (channels clamped to [0, 1] and reduced toward zero to 8-bit steps). A
// count below 1 acts as 1; 0 pixels write nothing.
void computeSuperpixels(const float* rgb, int* labels, int width, int height, int count, float* out);

}  // namespace vusk
