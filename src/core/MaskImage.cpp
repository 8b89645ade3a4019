/*
 * Fills, copies and combines coverage samples in passes over the buffer of the _ImageData<float>
 * base; only the union is split across threads, and discretizeMask turns samples into bytes.
 */
#include "core/MaskImage.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

#include "core/Guard.h"

namespace vusk {

MaskImage::MaskImage(const float* samples, _Size<int> size) : _ImageData<float>(size, MASK_DATA) {
    if (area() != 0) std::memcpy(data(), samples, sizeInBytes());
}

MaskImage::MaskImage(_Size<int> size, float fill) : _ImageData<float>(size, fill, MASK_DATA) {}

// Goes through the sample constructor, so only other's samples and size are carried over.
MaskImage::MaskImage(const MaskImage& other) : MaskImage(other.data(), other.size()) {}

MaskImage& MaskImage::operator=(const MaskImage& other) {
    _ImageData<float>::operator=(other);
    return *this;
}

void MaskImage::setFilled() { setFillWith(1.0f); }

void MaskImage::setEmpty() {
    if (area() != 0) std::memset(data(), 0, sizeInBytes());
}

void MaskImage::setFillWith(float value) { std::fill_n(data(), area(), value); }

void MaskImage::invert() {
    float* p = data();
    for (unsigned long long i = 0, n = area(); i < n; ++i) p[i] = 1.0f - p[i];
}

void MaskImage::unionWithMask(const MaskImage& other) {
    if (other.width() != width() || other.height() != height()) {
        VUSK_GUARD("Different sizes.");
        return;
    }
    float* p = data();
    const float* q = other.data();
    tbb::parallel_for(tbb::blocked_range<unsigned long long>(0, area(), 1),
                      [&](const tbb::blocked_range<unsigned long long>& r) {
                          // Each index is written by one task alone, so no lock is needed; 0.7 and
                          // 0.6 add to 1.3 and are stored as 1.
                          for (auto i = r.begin(); i < r.end(); ++i) p[i] = clampUnit(p[i] + q[i]);
                      });
}

unsigned long long MaskImage::zeroPixelsCount() const {
    const float* p = data();
    // The comparison is exact: -0.0 counts, a tiny 1e-6 does not.
    return static_cast<unsigned long long>(std::count(p, p + area(), 0.0f));
}

void discretizeMask(const MaskImage& mask, std::vector<unsigned char>& bytes) {
    bytes.clear();
    bytes.resize(mask.area());
    const float* p = mask.data();
    // Clamping comes first because converting a float outside the byte range is undefined; 0.5
    // gives 127.5, stored as 127.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(clampUnit(p[i]) * 255.0f);
}

}  // namespace vusk
