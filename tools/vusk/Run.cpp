// One run of the command: start-up, the checks made before INPUT is opened, the
// streamed road where it applies, else the full road, and the write.
#include <tbb/task_arena.h>

#include <stdexcept>

#include "core/Guard.h"
#include "core/Imgproc.h"
#include "core/MemoryManager.h"
#include "core/ThreadBudget.h"
#include "frame/Log.h"
#include "frame/Vusk.h"
#include "io/JpegStream.h"
#include "io/StreamedJpegExport.h"
#include "processing/AdjustmentLayer.h"
#include "processing/PerPixelStack.h"
#include "Cli.h"

namespace vusk::cli {

namespace {

// The streamed road gave up after its progress said it was writing (size
// is the picture's then): the user is told once that the run starts again,
// before the full road's own lines.
void noteStreamedRestart(_Size<int> size, const Progress& progress) {
    if (size.width > 0 && size.height > 0)
        progress.step("the band-by-band export gave up; starting again on the whole picture");
}

// A JPEG whose requested effects are all per-pixel is exported band by band,
// from the decoder through the effects to the encoder, with no full-size
// picture; the file is the one the full road writes. False when that road
// does not apply or gave way (a damaged file, a failing effect): the full
// road then runs and reports as it always does. The size written otherwise.
std::optional<_Size<int>> exportStreamed(const Options& o, const RequestedEffects& requested, const std::string& input,
                                         const std::string& output, const ExportParameters& params,
                                         const Progress& progress) {
    if (o.hdr || !o.presetFile.empty() || params.format != 1 || params.bitDepth != 8) return std::nullopt;
    std::vector<std::shared_ptr<AdjustmentLayer>> layers;
    for (const RequestedEffect& r : requested) {
        layers.push_back(std::make_shared<AdjustmentLayer>());
        layers.back()->pushBackEffect(r.effect);
    }
    // The stack's span rules make their tables with as many threads as will
    // run the spans, so that a small picture's export wakes no more of the
    // pool than the stack itself does (a header that gives no width, all of them).
    const std::optional<JpegPicture> header = readJpegHeader(input);
    std::unique_ptr<PerPixelStack> stack;
    tbb::task_arena(header ? streamedStackThreads(header->width) : arenaThreads(kStreamedStackThreads)).execute([&] {
        stack = PerPixelStack::of(layers, std::make_shared<bool>(false));
    });
    if (!stack) return std::nullopt;
    _Size<int> written{0, 0};
    const auto started = [&](_Size<int> size) {
        written = size;
        progress.step("opening " + input);
        progress.step(processingLine(o, size));
        progress.step("writing " + output);
    };
    const PerPixelStack& effects = *stack;
    const StreamedExport outcome =
        stack->runsOnSpans()
            ? writeStreamedJpegExport(
                  input, params, started,
                  [&effects](PixelRGB<float>* pixels, std::int64_t count) { return effects.runSpan(pixels, count); })
            : writeStreamedJpegExport(input, params, started,
                                      [&](const std::shared_ptr<ImageDataRGBf>& band) { return stack->run(band); });
    if (outcome != StreamedExport::Written) {
        noteStreamedRestart(written, progress);
        return std::nullopt;
    }
    return written;
}

}  // namespace

// The progress line of the processing stage.
std::string processingLine(const Options& o, _Size<int> size) {
    return "processing " + std::to_string(size.width) + "x" + std::to_string(size.height) + " with " +
           std::to_string(o.effects.size()) + " effect(s)" +
           (o.presetFile.empty() ? std::string() : " and preset " + o.presetFile);
}

int run(const Options& o) {
    const std::string input = o.positional[0], output = o.positional.back();
    const int format = exportFormatCode(output);
    if (format == 1 && o.bits == 16) throw CliError{"--bits 16 needs a .tif or .png OUTPUT (JPEG holds 8 bits)"};
    const fs::path target = writtenOutput(output);
    const fs::path outputFolder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(outputFolder)) throw CliError{"output folder " + outputFolder.string() + " does not exist"};
    Progress progress(o.quiet);

    for (auto it = o.positional.begin(); it + 1 != o.positional.end(); ++it)
        if (!fs::exists(*it)) throw CliError{"input file " + *it + " does not exist"};

    const std::string resources = resourcesFolder(o);
    const std::string settings = settingsFolder(o);
    SVuskContext context(settings, resources, cameraProfilesPaths(resources), APPLICATION_CONTEXT_DEFAULT);
    // Quiet keeps the terminal for errors; the library's own lines go to the log file.
    processLog().SetConsoleEcho(!o.quiet);
    setGuardMessageSink(guardLineToLogFile);
    vuskInit(context);
    if (o.quiet) sendLibraryStreamsToLogFile();
    imgproc::setMissingModuleNote(missingImageFiltersToTerminal);
    reportSettingsFile(settings);
    noteMissingProfileFolders(resources);
    // After start-up: an effect reads its settings (the OpenCL switch) once, when the first one is made.
    const RequestedEffects effects = checkEffectRequests(o.effects, !o.hdr && ImageReader::isRawImageFile(input));

    const std::vector<PresetLayer> preset = o.presetFile.empty()
                                                ? std::vector<PresetLayer>()
                                                : knownPresetLayers(readCliPreset(o.presetFile), o.presetFile);
    checkPresetWithoutPixels(o.presetFile, preset);
    warnOfRepeatedDevelopment(o, preset);
    if (const int stale = SafeOutput::removeStaleTemporaries(outputFolder.string()))
        LogFileNote(LogMessageType::Comment, "Removed " + std::to_string(stale) +
                                                 " temporary file(s) of killed runs from " + outputFolder.string());
    SignalSafeOutput written(output);
    ExportParameters params;
    params.format = format;
    params.bitDepth = o.bits;
    params.quality = o.quality;
    params.colorProfile = SRGB;
    // The open, the develop and the export are one work of the pool: the
    // blocks the opened picture leaves idle serve the export below.
    const PoolWork thisRun;
    std::optional<_Size<int>> streamed;
    const bool replaced = written.write([&](const std::string& temporary) {
        params.path = temporary;
        streamed = exportStreamed(o, effects, input, output, params, progress);
        return streamed;
    });
    if (streamed) {
        if (!replaced) throw std::runtime_error("cannot write " + output);
        progress.step("done");
        return 0;
    }
    const auto result = develop(o, effects, preset, input, format, progress);
    // Nothing is computed after this. An 8-bit JPEG is encoded band by band
    // with no full-size copy; the writer's one large buffer takes the idle
    // full-size block, whose pages are mapped; the pages it does not need and
    // every other idle block go back to the system.
    keepOnlyExportWriterBlock(format, o.bits, result->size());

    progress.step("writing " + output);
    params.imageConsumed = true;
    bool complete = false;
    try {
        // The safe write names OUTPUT, never its temporary file.
        complete = written.write(result, params);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot write " + output + ": " + withoutProgramPrefix(e.what()));
    }
    if (!complete) throw std::runtime_error("cannot write " + output);
    progress.step("done");
    return 0;
}

}  // namespace vusk::cli
