#include "color/Halton.h"

namespace vusk {

namespace {

// The n-th prime, 1-based (1 gives 2). The callers ask for a handful of
// dimensions, so trial division is cheaper than carrying a table.
int nthPrime(int n) {
    int found = 0;
    for (int candidate = 2;; ++candidate) {
        bool isPrime = true;
        for (int d = 2; d * d <= candidate; ++d)
            if (candidate % d == 0) {
                isPrime = false;
                break;
            }
        if (isPrime && ++found == n) return candidate;
    }
}

}  // namespace

void haltonPoint(int index, int dimension, float* inverseBases, int* digits, float* out) {
    if (index < 0 || dimension <= 0) return;
    // inverseBases holds the weight of the next digit of each dimension; it
    // starts at 1/b and shrinks by 1/b per digit.
    for (int j = 0; j < dimension; ++j) {
        digits[j] = index;
        inverseBases[j] = 1.0f / static_cast<float>(nthPrime(j + 1));
        out[j] = 0.0f;
    }
    for (int j = 0; j < dimension; ++j) {
        const int base = nthPrime(j + 1);
        const float step = 1.0f / static_cast<float>(base);
        while (digits[j] > 0) {
            out[j] = static_cast<float>(digits[j] % base) * inverseBases[j] + out[j];
            inverseBases[j] = step * inverseBases[j];
            digits[j] /= base;
        }
    }
}

}  // namespace vusk
