// A frozen network graph run on one float RGB image. The graph is read with
// OpenCV's dnn module from a file in the model folder; what differs between
// networks (file, tensor names, output size and element type) comes from a
// subclass. A cv::dnn::Net must not run two forwards at once, so every
// instance serialises its own runs; distinct instances run in parallel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "core/ImageData.h"

namespace vusk {

class TensorflowNN {
public:
    TensorflowNN();
    virtual ~TensorflowNN();
    TensorflowNN(const TensorflowNN&) = delete;
    TensorflowNN& operator=(const TensorflowNN&) = delete;

    // Reads folder/modelName() (and folder/configName() when there is one).
    // The outcome is kept in initialized() and reported through the log; a
    // failed read leaves the state as it was. Never throws.
    void load(const std::string& folder);

    // Feeds the image's pixels unchanged as one blob and copies the first
    // output into output, which holds at least outputSize(image size)
    // elements of the network's output type. False with output untouched
    // when no graph is loaded, the forward pass fails or its output does not
    // fit; every run after the first check prints one CPU-timer line.
    bool run(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, void* output);

    bool initialized() const { return initialized_; }

protected:
    virtual std::string inputName() const = 0;
    virtual std::vector<std::string> outputNames() const = 0;
    virtual std::string modelName() const = 0;
    virtual std::uint64_t outputSize(_Size<int> size) const = 0;
    // Copies count elements of the output blob into buffer in its flat order.
    // False, buffer untouched, when the blob is not float or holds fewer.
    virtual bool copyOutput(const cv::Mat& output, void* buffer, std::uint64_t count) const;
    // A text graph beside the model that some frozen graphs need; none by default.
    virtual std::string configName() const { return {}; }

private:
    struct Network;
    std::unique_ptr<Network> network_;
    std::mutex mutex_;
    std::atomic<bool> initialized_{false};
};

}  // namespace vusk
