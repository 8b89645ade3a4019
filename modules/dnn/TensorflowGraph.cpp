// The graph reader the library loads when it reads its first network:
// OpenCV's dnn module, with the processor cores as its target.
#include <opencv2/dnn.hpp>

#include "faces/DnnGraph.h"

namespace {

// Wraps a cv::dnn::Net behind the DnnGraph interface. The exported function below reads the
// network and gives it to the constructor, which fixes where it runs. A caller then turns pixels
// into a blob with blobOf and passes that to forward, which stores it in the net before running,
// so calls on one object must not overlap.
class TensorflowGraph final : public vusk::DnnGraph {
public:
    explicit TensorflowGraph(cv::dnn::Net net) : net_(std::move(net)) {
        if (net_.empty()) return;
        net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    }
    bool empty() const override { return net_.empty(); }
    cv::Mat blobOf(const cv::Mat& pixels) const override {
        // Scale 1.0, an empty size and a zero mean leave values and dimensions alone: a
        // three-channel 640x480 image becomes a 1x3x480x640 float blob, channel order kept.
        return cv::dnn::blobFromImage(pixels, 1.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
    }
    void forward(const cv::Mat& blob, const std::string& input, const std::vector<std::string>& outputs,
                 std::vector<cv::Mat>& results) override {
        const std::vector<cv::String> names(outputs.begin(), outputs.end());
        net_.setInput(blob, input);
        net_.forward(results, names);
    }

private:
    cv::dnn::Net net_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vusk::DnnGraph* vuskReadTensorflowGraph(const char* model,
                                                                                          const char* config) {
    cv::dnn::Net net =
        config && *config ? cv::dnn::readNetFromTensorflow(model, config) : cv::dnn::readNetFromTensorflow(model);
    return new TensorflowGraph(std::move(net));
}
