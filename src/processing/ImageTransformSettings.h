// Where a layer's source lies in the working canvas and which part of the
// canvas is rendered at which size.
#pragma once

#include <boost/variant.hpp>
#include <cstdint>

#include "core/Export.h"
#include "core/AffineTransform.h"
#include "core/Types.h"

namespace vusk {

// A plain value of the public interface: the field order and widths are part
// of it, so fields are only ever appended.
struct VUSK_API ImageTransformSettings {
    using TransformVariant = boost::variant<AffineTransform>;

    // Size of the working canvas that the transformed source fills; the crop
    // rectangle lies in this canvas.
    _Size<int> canvasSize{};
    // Region of the (cropped) canvas that is rendered.
    _Rect<float> regionRect{};
    // Pixel size at which regionRect is rendered.
    _Size<int> outputSize{};
    // 0: no additional transform; 1: transform is in force.
    std::int32_t transformKind = 0;
    // Source coordinates to the uncropped canvas; read only when transformKind is 1.
    TransformVariant transform{AffineTransform{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
    CropDescription crop{};
    // EXIF orientation code of the source, 1 to 8.
    std::int32_t orientation = 1;

    bool operator==(const ImageTransformSettings& other) const;
    bool operator!=(const ImageTransformSettings& other) const { return !(*this == other); }

    // The additional transform, whatever transformKind says.
    const AffineTransform& affineTransform() const { return boost::get<AffineTransform>(transform); }
    void setAffineTransform(const AffineTransform& t) { transform = t; }

    // A point of the cropped working canvas in source coordinates.
    _Point<float> inverseTransformPoint(_Point<float> p) const;

    // Maps a point of the displayed image (size is the displayed size) to the
    // matching point of the stored image, as the EXIF orientation defines it.
    AffineTransform orientationTransform(_Size<int> size) const;
};

}  // namespace vusk
