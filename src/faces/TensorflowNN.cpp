#include "faces/TensorflowNN.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <opencv2/core.hpp>

#include "core/CpuTimer.h"
#include "faces/DnnGraph.h"
#include "frame/Log.h"

namespace vusk {

struct TensorflowNN::Network {
    std::unique_ptr<DnnGraph> graph;
};

namespace {

// Six decimals in Boost's default format, as every network run reports.
constexpr short kTimerPlaces = 6;

// Graph tensors are named "node:0"; OpenCV knows the node's first output by
// the node's name alone.
std::string layerName(const std::string& tensor) {
    const std::size_t colon = tensor.rfind(':');
    if (colon != std::string::npos && tensor.compare(colon, std::string::npos, ":0") == 0)
        return tensor.substr(0, colon);
    return tensor;
}

}  // namespace

TensorflowNN::TensorflowNN() = default;
TensorflowNN::~TensorflowNN() = default;

void TensorflowNN::load(const std::string& folder) {
    try {
        const std::filesystem::path model = std::filesystem::path(folder) / modelName();
        const std::string config = configName();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(model, ec)) {
            // An absent optional network is a documented state, not a fault
            // to show on every run.
            LogWarning("Cannot load model from: %s. %s", model.c_str(), "No such file");
            return;
        }
        std::string whyNot;
        const ReadTensorflowGraph read = tensorflowGraphReader(whyNot);
        if (!read) {
            LogError("Cannot load model from: %s. %s", model.c_str(), whyNot.c_str());
            return;
        }
        auto network = std::make_unique<Network>();
        try {
            const std::string configPath =
                config.empty() ? std::string() : (std::filesystem::path(folder) / config).string();
            network->graph.reset(read(model.c_str(), configPath.c_str()));
        } catch (const cv::Exception& e) {
            LogError("Cannot load model from: %s. %s", model.c_str(), e.what());
            return;
        }
        if (!network->graph || network->graph->empty()) {
            LogError("Cannot create tensorflow session: %s", "the graph has no layers");
            return;
        }
        std::lock_guard lock(mutex_);
        network_ = std::move(network);
        initialized_ = true;
    } catch (const std::exception&) {
        LogError("Tensorflow model initialization failed.");
        std::lock_guard lock(mutex_);
        initialized_ = false;
    }
}

bool TensorflowNN::run(std::shared_ptr<const _ImageData<PixelRGB<float>>> image, void* output) {
    if (!initialized_) {
        LogError("Tensorflow model was not initialized.");
        return false;
    }
    const int w = image->width(), h = image->height();
    const cv::Mat pixels(h, w, CV_32FC3, const_cast<PixelRGB<float>*>(image->data()));
    ReportingCpuTimer timer(kTimerPlaces);
    try {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const std::string& name : outputNames()) names.push_back(layerName(name));
        std::vector<cv::Mat> outputs;
        try {
            // The pixels as they stand, one N x 3 x H x W blob: no scale, mean or swap.
            const cv::Mat blob = network_->graph->blobOf(pixels);
            network_->graph->forward(blob, layerName(inputName()), names, outputs);
        } catch (const cv::Exception& e) {
            LogError("Tensorflow session failed: %s", e.what());
            return false;
        }
        if (outputs.empty() || !copyOutput(outputs.front(), output, outputSize(image->size()))) {
            LogError("Tensorflow session failed: %s", "the output does not hold a result for the image");
            return false;
        }
        return true;
    } catch (const std::exception&) {
        // The callers fill their buffers before a run, so a failed run leaves
        // them a defined result without one being claimed here.
        LogError("Tensorflow session failed.");
        return false;
    }
}

bool TensorflowNN::copyOutput(const cv::Mat& output, void* buffer, std::uint64_t count) const {
    if (output.depth() != CV_32F || !output.isContinuous() || output.total() * output.channels() < count) return false;
    if (count > 0) std::memcpy(buffer, output.ptr<float>(), count * sizeof(float));
    return true;
}

}  // namespace vusk
