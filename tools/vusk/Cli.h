// What the parts of the command-line host share: the parsed options, the
// requested effects (each made once), the refusals, the progress lines and
// the safe write of OUTPUT.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/VuskContext.h"
#include "io/ImageMagickReader.h"
#include "io/SafeOutput.h"
#include "processing/Effect.h"
#include "processing/ExportPoolWarming.h"
#include "processing/Presets.h"
#include "reader/ImageReader.h"

namespace vusk::cli {

namespace fs = std::filesystem;

struct EffectRequest {
    std::string id;
    std::vector<std::pair<std::string, std::string>> values;  // name, value text
};

struct Options {
    std::string settingsDir;
    std::string resourcesDir;
    std::string presetFile;
    std::vector<EffectRequest> effects;
    int quality = 92;
    int bits = 8;
    bool listEffects = false;
    bool quiet = false;
    // --hdr: every positional argument but the last is a frame of the bracket.
    bool hdr = false;
    bool align = false;
    bool deghost = false;
    int deghostAmount = 0;
    std::vector<std::string> positional;
};

// A usage or input error: one line on standard error and exit code 2.
struct CliError {
    std::string message;
};

// No arguments at all: the usage on standard error and exit code 2.
struct UsageError {};

// A requested effect, made once, without a picture, when the requests are
// checked: the streamed road runs it so, and the full road first gives it the
// opened picture as its parameters context.
struct RequestedEffect {
    EffectRequest request;
    std::shared_ptr<Effect> effect;
};
using RequestedEffects = std::vector<RequestedEffect>;

class Progress {
public:
    explicit Progress(bool quiet) : quiet_(quiet), start_(std::chrono::steady_clock::now()) {}
    void step(const std::string& what) const {
        if (quiet_) return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
        std::fprintf(stderr, "vusk: [%6.2f s] %s\n", static_cast<double>(ms) / 1000.0, what.c_str());
    }

private:
    bool quiet_;
    std::chrono::steady_clock::time_point start_;
};

// The library's safe write of OUTPUT, whose temporary file the signal handler
// knows while it exists. It is made before the input is opened, so an output
// folder that cannot be written is found first.
class SignalSafeOutput {
public:
    explicit SignalSafeOutput(const std::string& output);
    // The flag goes before the library removes the file.
    ~SignalSafeOutput();
    SignalSafeOutput(const SignalSafeOutput&) = delete;
    SignalSafeOutput& operator=(const SignalSafeOutput&) = delete;

    bool write(std::shared_ptr<const ImageDataRGBf> image, const ExportParameters& params) {
        return replaced(output_.write(std::move(image), params));
    }
    bool write(const SafeOutput::Writer& writeTo) { return replaced(output_.write(writeTo)); }

private:
    static bool replaced(bool written);

    SafeOutput output_;
};

// Arguments.cpp
extern const char* const kUsage;
Options parseArguments(int argc, char** argv);

// StartUp.cpp: the folders of a run and where the library's lines go.
std::string settingsFolder(const Options& o);
std::string resourcesFolder(const Options& o);
CameraProfilesPaths cameraProfilesPaths(const std::string& resources);
void noteMissingProfileFolders(const std::string& resources);
void missingImageFiltersToTerminal(const std::string& text);
void sendLibraryStreamsToLogFile();
void guardLineToLogFile(std::string_view line);
void reportSettingsFile(const std::string& settingsFolder);

// Messages.cpp
std::string didYouMean(const std::string& word, const std::vector<std::string>& known);
std::string terminalText(const std::string& text);
std::string withoutProgramPrefix(std::string text);
std::string openFailureText(ImageReaderErrorCode code, const std::string& reason);

// EffectRequests.cpp
void listEffects(const std::vector<std::string>& only);
std::vector<std::string> visibleParameterNames(const std::vector<Parameter>& params);
std::shared_ptr<Effect> makeEffect(const EffectRequest& req, const std::shared_ptr<Image>& image);
RequestedEffects checkEffectRequests(const std::vector<EffectRequest>& requests, bool asShotUnknown);
void takePicture(const RequestedEffect& requested, const std::shared_ptr<Image>& image);

// Output.cpp
int exportFormatCode(const std::string& path);
void removeTemporaryOutputOnSignals();
fs::path writtenOutput(const std::string& output);

// PresetLayers.cpp
std::vector<PresetLayer> readCliPreset(const std::string& path);
void checkPresetWithoutPixels(const std::string& path, const std::vector<PresetLayer>& preset);
std::vector<PresetLayer> knownPresetLayers(std::vector<PresetLayer> preset, const std::string& path);
bool stackDevelopsRaw(const Options& o, const std::vector<PresetLayer>& preset);
void warnOfRepeatedDevelopment(const Options& o, const std::vector<PresetLayer>& preset);

// Develop.cpp
std::shared_ptr<const ImageDataRGBf> develop(const Options& o, const RequestedEffects& effects,
                                             const std::vector<PresetLayer>& preset, const std::string& input,
                                             int format, const Progress& progress);

// Run.cpp
std::string processingLine(const Options& o, _Size<int> size);
int run(const Options& o);

}  // namespace vusk::cli
