// A host application built against the installed vusk package: it opens a
// photo or a camera raw file, stacks an image layer and two adjustment layers
// (the second behind a mask), runs the processor on a thread of its own while
// the calling thread shows progress and can ask it to stop, and writes the
// result.
//
//     vusk_host [--full-mask] [--resources DIR] INPUT OUTPUT.jpg
//
// The mask fades the second layer in from the top of the picture to the
// bottom; --full-mask lets the layer through everywhere, which gives the same
// picture as `vusk INPUT OUTPUT --effect VUSKExposureEffect:Exposure=20
// --effect VUSKVibranceEffect:Vibrance=40`. Ctrl-C asks the run to stop.
#include <vusk/vusk.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> interrupted{false};

// A new effect with some of its parameters changed; the others keep their
// defaults. Parameters are looked up by name, as --list-effects shows them.
std::shared_ptr<vusk::Effect> makeEffect(const std::string& id, const std::shared_ptr<vusk::Image>& image,
                                         const std::vector<std::pair<std::string, float>>& values) {
    auto context = std::make_shared<vusk::EffectParametersContext>();
    context->sourceImage = image;
    std::shared_ptr<vusk::Effect> effect = vusk::EffectFactory::instance().makeEffectWithID(id, context);
    if (!effect) return nullptr;
    std::vector<vusk::Parameter> parameters = effect->parameters().list;
    for (const auto& [name, value] : values)
        for (vusk::Parameter& p : parameters)
            if (p.name() == name) p.setValue(value);
    effect->setParameters(parameters);
    return effect;
}

std::shared_ptr<vusk::AdjustmentLayer> layerWith(std::shared_ptr<vusk::Effect> effect) {
    auto layer = std::make_shared<vusk::AdjustmentLayer>();
    layer->pushBackEffect(std::move(effect));
    return layer;
}

// 0 at the top row, 1 at the bottom one.
std::shared_ptr<vusk::MaskImage> verticalRamp(vusk::_Size<int> size) {
    std::vector<float> samples(static_cast<std::size_t>(size.width) * size.height);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            samples[static_cast<std::size_t>(y) * size.width + x] =
                size.height > 1 ? static_cast<float>(y) / static_cast<float>(size.height - 1) : 1.0f;
    return std::make_shared<vusk::MaskImage>(samples.data(), size);
}

// The code's meaning, for a failure the reader gave no words for.
std::string openFailure(vusk::ImageReaderErrorCode code) {
    switch (code) {
        case vusk::FILE_NOT_FOUND: return "file not found";
        case vusk::INVALID_SIZE: return "the image has no valid size";
        case vusk::UNSUPPORTED_FORMAT:
        case vusk::UNKNOWN_ERROR: return "unsupported file format";
        case vusk::CANCELLED: return "opening was cancelled";
        default: return "cannot read file";
    }
}

int fail(const std::string& line) {
    std::fprintf(stderr, "vusk_host: %s\n", line.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool fullMask = false;
    std::string resources = VUSK_HOST_RESOURCES_DIR;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--full-mask")
            fullMask = true;
        else if (a == "--resources" && i + 1 < argc)
            resources = argv[++i];
        else
            files.push_back(a);
    }
    if (files.size() != 2) return fail("usage: vusk_host [--full-mask] [--resources DIR] INPUT OUTPUT.jpg");
    const std::string& input = files[0];
    const std::string& output = files[1];

    // Start-up: settings and the log in a folder of the host's, the
    // library's models and profiles from its installed resources.
    const std::filesystem::path settings = std::filesystem::temp_directory_path() / "vusk_host";
    std::filesystem::create_directories(settings);
    vusk::CameraProfilesPaths profiles{resources + "/CamerasProfiles.plist", "", resources + "/CameraProfiles"};
    vusk::processLog().SetConsoleEcho(false);
    vusk::vuskInit(vusk::SVuskContext(settings.string(), resources, profiles, vusk::APPLICATION_CONTEXT_DEFAULT));

    // Opening decodes (or, for a raw file, develops) the whole picture.
    const vusk::ImageResult opened = vusk::ImageReader::instance().open(input, {0, 0}, vusk::NO_OPEN_FLAGS, nullptr);
    if (!opened.image || opened.errorCode != vusk::OK)
        return fail("cannot open " + input + ": " +
                    (opened.failureReason.empty() ? openFailure(opened.errorCode) : opened.failureReason));
    const std::shared_ptr<vusk::Image> image = opened.image;

    // The stack, bottom first: the picture, a raw file's development, then the two adjustments.
    auto processor = std::make_shared<vusk::ImageProcessor>();
    processor->addLayer(std::make_shared<vusk::ImageLayer>(image), 0);
    std::size_t index = 1;
    const auto metadata = image->metadata();
    if (metadata && metadata->cameraRecord.isRaw)
        processor->addLayer(layerWith(makeEffect(vusk::effect_id::VUSKRawDevelopEffect, image, {})), index++);
    processor->addLayer(layerWith(makeEffect(vusk::effect_id::VUSKExposureEffect, image, {{"Exposure", 20.0f}})),
                        index++);
    auto masked = layerWith(makeEffect(vusk::effect_id::VUSKVibranceEffect, image, {{"Vibrance", 40.0f}}));
    const vusk::_Size<int> size{image->width(), image->height()};
    if (fullMask)
        masked->createMaskWithSize(size, 1.0f);
    else
        masked->setMask(verticalRamp(size));
    processor->addLayer(masked, index++);
    vusk::linkBaseImageLayer(processor);

    // The run blocks its thread; this one reports progress and passes on a stop request.
    vusk::ImageProcessorSettings run;
    run.exportMode = true;
    run.stopProcessing = std::make_shared<bool>(false);
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        processor->startProcessing(run);
        finished = true;
    });
    std::signal(SIGINT, [](int) { interrupted = true; });
    const auto start = std::chrono::steady_clock::now();
    while (!finished) {
        if (interrupted) vusk::setStopRequest(*run.stopProcessing, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\rprocessing %dx%d: %.1f s", size.width, size.height, seconds);
    }
    worker.join();
    std::fprintf(stderr, "\n");

    // A failed or stopped run says why; its result would be the unprocessed source.
    const vusk::ProcessingRunStatus& status = processor->lastRunStatus();
    if (status.stopped) return fail("stopped");
    if (!status.succeeded()) return fail("processing failed: " + status.failure);

    auto params = std::make_shared<vusk::ExportParameters>();
    params->path = output;
    params->format = 1;  // JPEG, which takes the quality
    params->quality = 92;
    params->colorProfile = vusk::SRGB;
    params->safeWrite = true;  // a failed write leaves the old file and no partial one
    try {
        if (!vusk::ImageMagickReader::writeImageToFile(processor->getLastResult(), params))
            return fail("cannot write " + output);
    } catch (const std::exception& e) {
        return fail("cannot write " + output + ": " + e.what());
    }
    vusk::vuskTearDown();
    return 0;
}
