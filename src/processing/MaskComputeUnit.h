// A layer's mask with the products derived from it for the layer's transform
// settings: the working mask at the output size, a thumbnail and a preview
// fitted into 500 x 500, each handed out as a mask.
#pragma once

#include <memory>

#include "core/Export.h"
#include "core/MaskImage.h"
#include "processing/ImageDataComputeUnit.h"

namespace vusk {

class VUSK_API MaskComputeUnit : public ImageDataComputeUnit<MaskImage, MaskImage> {
public:
    // A new mask of size filled with 1.
    explicit MaskComputeUnit(_Size<int> size);
    // The unit works on mask itself (shared, not copied).
    explicit MaskComputeUnit(std::shared_ptr<MaskImage> mask);
    // Shares the source mask and copies the settings; no products.
    MaskComputeUnit(const MaskComputeUnit& other) = default;
    MaskComputeUnit& operator=(const MaskComputeUnit&) = delete;

    std::shared_ptr<MaskImage> getImage() const { return getSource(); }
    void resetCache() { clearCache(); }
};

}  // namespace vusk
