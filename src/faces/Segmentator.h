// The semantic segmentation network: one class label per pixel, 3 = sky.
#pragma once

#include "faces/TensorflowNN.h"

namespace vusk {

// Label of sky in the segmentation network's map.
constexpr std::int64_t kSkyLabel = 3;

class Segmentator : public TensorflowNN {
protected:
    std::string inputName() const override { return "input:0"; }
    std::vector<std::string> outputNames() const override { return {"segmap:0"}; }
    std::string modelName() const override { return "SemanticMapping"; }
    std::uint64_t outputSize(_Size<int> size) const override;
    // Writes 64-bit labels: the arg-max over the channels when the network
    // gives one score plane per class, the rounded value when it gives one
    // label plane.
    bool copyOutput(const cv::Mat& output, void* buffer, std::uint64_t count) const override;
};

// The process-wide network, loaded once at start-up from the resources
// folder; the sky detection and the segmentation effect share it.
extern Segmentator segmentator;

}  // namespace vusk
