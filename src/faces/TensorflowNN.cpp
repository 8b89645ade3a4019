#include "faces/TensorflowNN.h"

#include <boost/timer/timer.hpp>
#include <cstring>
#include <exception>
#include <filesystem>
#include <opencv2/dnn.hpp>

#include "frame/Log.h"

namespace vusk {

struct TensorflowNN::Network {
    cv::dnn::Net net;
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
        auto network = std::make_unique<Network>();
        try {
            network->net = config.empty()
                               ? cv::dnn::readNetFromTensorflow(model.string())
                               : cv::dnn::readNetFromTensorflow(model.string(),
                                                                (std::filesystem::path(folder) / config).string());
        } catch (const cv::Exception& e) {
            LogError("Cannot load model from: %s. %s", model.c_str(), e.what());
            return;
        }
        if (network->net.empty()) {
            LogError("Cannot create tensorflow session: %s", "the graph has no layers");
            return;
        }
        network->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        network->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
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
    // The pixels as they stand, one N x 3 x H x W blob: no scale, mean or swap.
    const cv::Mat pixels(h, w, CV_32FC3, const_cast<PixelRGB<float>*>(image->data()));
    const cv::Mat blob = cv::dnn::blobFromImage(pixels, 1.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
    boost::timer::auto_cpu_timer timer(kTimerPlaces);
    try {
        std::lock_guard lock(mutex_);
        std::vector<cv::String> names;
        for (const std::string& name : outputNames()) names.push_back(layerName(name));
        std::vector<cv::Mat> outputs;
        try {
            network_->net.setInput(blob, layerName(inputName()));
            network_->net.forward(outputs, names);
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
    if (output.depth() != CV_32F || !output.isContinuous() || output.total() * output.channels() < count)
        return false;
    if (count > 0) std::memcpy(buffer, output.ptr<float>(), count * sizeof(float));
    return true;
}

}  // namespace vusk
