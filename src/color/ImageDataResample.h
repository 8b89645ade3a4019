// Resampling of image buffers: affine rendering, resize and thumbnails. They
// sit with the resize machinery they call rather than on the buffer itself,
// which lives below the colour primitives.
#pragma once

#include <memory>
#include <type_traits>

#include "core/Export.h"
#include "core/AffineTransform.h"
#include "core/ImageData.h"
#include "core/MaskImage.h"

namespace vusk {

// Renders into roi of the existing dst (the empty rectangle: all of it) the
// view of src that transform (source pixels -> canvas) places in canvasRect,
// the canvas rectangle the whole of dst shows. Planes and masks take the
// nearest lower pixel and are anti-aliased only at the edges of a rotated
// source (outside counts as 0); RGB images are sampled bilinearly and
// super-sampled when they are reduced (outside is grey 0.2).
template <typename T>
requires(std::is_same_v<T, float> || std::is_same_v<T, PixelRGB<float>>) VUSK_API
    void copyAffineTransformed(const _ImageData<T>& src, std::shared_ptr<_ImageData<T>>& dst, _Rect<float> canvasRect,
                               const AffineTransform& transform, _Rect<int> roi);

// A new buffer of size showing roi of src (empty roi: all of it). The zero
// size means the size of the region. Empty when the resize fails.
template <typename T>
VUSK_API std::shared_ptr<_ImageData<T>> resized(const _ImageData<T>& src, _Size<int> size, const _Rect<int>& roi = {},
                                                bool flag = false);

// Resizes src into dst, replacing it by a new buffer unless it already has size.
template <typename T>
VUSK_API void resizeInto(const _ImageData<T>& src, std::shared_ptr<_ImageData<T>>& dst, _Size<int> size, bool flag,
                         const _Rect<int>& roi = {});

// A reduced copy of the given size; the zero size means at most 120 pixels
// wide (a quarter of the width) with the aspect ratio kept.
template <typename T>
VUSK_API std::shared_ptr<_ImageData<T>> thumbnailOf(const _ImageData<T>& src, _Size<int> size = {});

// A reduced mask (by default at most 120 pixels wide); empty when the resize
// fails. A mask is reduced into a mask, as a plane is into a plane.
VUSK_API std::shared_ptr<MaskImage> thumbnailOf(const MaskImage& mask, _Size<int> size = {});

}  // namespace vusk
