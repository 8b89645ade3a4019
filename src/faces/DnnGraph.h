// A frozen network graph as OpenCV's dnn module runs it, behind a small
// interface: the dnn module and the protobuf library under it are loaded from
// a module of their own (libvusk_dnn.so, beside the library) when the first
// network is read, so a run that reads none does not pay for loading them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vusk {

class DnnGraph {
public:
    virtual ~DnnGraph() = default;
    virtual bool empty() const = 0;
    // The pixels as they stand, one N x 3 x H x W float blob: no scale, mean or swap.
    virtual cv::Mat blobOf(const cv::Mat& pixels) const = 0;
    // One forward pass; OpenCV's exceptions pass through.
    virtual void forward(const cv::Mat& blob, const std::string& input, const std::vector<std::string>& outputs,
                         std::vector<cv::Mat>& results) = 0;
};

// The module's entry: reads a Tensorflow graph (and its text graph when
// config is not empty) for the processor cores. Throws cv::Exception.
using ReadTensorflowGraph = DnnGraph* (*)(const char* model, const char* config);
inline constexpr const char* kReadTensorflowGraphEntry = "vuskReadTensorflowGraph";

// The module's reader, loaded on the first call; null with the reason in
// whyNot when the module cannot be loaded.
ReadTensorflowGraph tensorflowGraphReader(std::string& whyNot);

}  // namespace vusk
