// Mirrored borders of the mosaic tools: an index beyond an edge reflects
// about the edge sample, which is not repeated, so the parity of the index,
// and with it the Bayer colour, is kept.
#pragma once

namespace vusk {

// i reflected into [0, n); n = 1 maps everything to 0.
inline int mirrorIndex(int i, int n) {
    if (n <= 1) return 0;
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

}  // namespace vusk
