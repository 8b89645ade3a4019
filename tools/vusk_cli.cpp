// The command-line host: opens an image, runs a stack of effects on it at
// export quality and writes the result.
//
//   vusk [options] INPUT OUTPUT
//   vusk --preset FILE [options] INPUT OUTPUT
//   vusk [options] --hdr [--align] [--deghost N] INPUT... OUTPUT
//   vusk --list-effects
#include <boost/any.hpp>
#include <boost/locale/encoding_errors.hpp>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Guard.h"
#include "core/Imgproc.h"
#include "core/MemoryManager.h"
#include "core/ThreadBudget.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "frame/Vusk.h"
#include "hdr/MakeHDR.h"
#include "io/ImageMagickReader.h"
#include "io/JpegStream.h"
#include "io/SafeOutput.h"
#include "processing/AdjustmentLayer.h"
#include "processing/EffectFactory.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"
#include "processing/PerPixelStack.h"
#include "processing/Presets.h"
#include "reader/ImageReader.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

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

const char* const kUsage =
    "usage: vusk [--settings DIR] [--resources DIR] [--preset FILE] [--effect ID[:Name=value,...]]...\n"
    "            [--quality 1-100] [--bits 8|16] [--quiet] [--] INPUT OUTPUT\n"
    "       vusk [options] --hdr [--align] [--deghost 0-10] INPUT... OUTPUT\n"
    "       vusk --list-effects [ID]\n"
    "       vusk --help | --version\n";

// The options a misspelt one is compared with.
const std::vector<std::string> kOptionNames = {"--settings",     "--resources", "--preset", "--effect", "--quality",
                                               "--bits",         "--quiet",     "--hdr",    "--align",  "--deghost",
                                               "--list-effects", "--help",      "--version"};

std::string didYouMean(const std::string& word, const std::vector<std::string>& known);

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The Name=value items after an effect's colon, split on commas. A comma (or
// a quote or backslash) is taken literally after a backslash, and anywhere
// between double quotes, which are dropped: a file name may hold commas.
std::vector<std::string> splitEffectItems(const std::string& text, const std::string& id) {
    std::vector<std::string> items(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char after = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\\' && (after == ',' || after == '"' || after == '\\'))
            items.back() += text[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            items.emplace_back();
        else
            items.back() += c;
    }
    if (quoted) throw CliError{"--effect " + id + ": a double quote is not closed"};
    return items;
}

EffectRequest parseEffect(const std::string& spec) {
    EffectRequest req;
    const auto colon = spec.find(':');
    req.id = trim(spec.substr(0, colon));
    if (req.id.empty()) throw CliError{"--effect needs an effect identifier, e.g. VUSKExposureEffect:Exposure=30"};
    if (colon == std::string::npos) return req;
    for (const std::string& item : splitEffectItems(spec.substr(colon + 1), req.id)) {
        if (trim(item).empty()) continue;
        const auto eq = item.find('=');
        if (eq == std::string::npos)
            throw CliError{"parameter '" + trim(item) + "' of " + req.id + " needs a value (Name=value)"};
        req.values.emplace_back(trim(item.substr(0, eq)), trim(item.substr(eq + 1)));
    }
    return req;
}

// The deghosting amounts that mean something: from 0, the default, to
// well past the most sensitive setting in use.
constexpr int kMaxDeghostAmount = 10;

// The whole number text gives, within [low, high].
int parseInt(const std::string& flag, const std::string& text, int low, int high) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') throw CliError{flag + " needs a whole number, not '" + text + "'"};
    if (errno == ERANGE || v < low || v > high)
        throw CliError{flag + " must be from " + std::to_string(low) + " to " + std::to_string(high) + ", not " + text};
    return static_cast<int>(v);
}

// The library's version as its number reads, "0.37".
std::string libraryVersion() {
    std::ostringstream text;
    text << vuskVersionNumber();
    return text.str();
}

Options parseArguments(int argc, char** argv) {
    Options o;
    if (argc <= 1) throw UsageError{};
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // After "--" every argument is a file, even one that starts with '-'.
        if (optionsEnded) {
            o.positional.push_back(a);
            continue;
        }
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw CliError{a + " needs a value"};
            return argv[++i];
        };
        if (a == "--")
            optionsEnded = true;
        else if (a == "--settings")
            o.settingsDir = next();
        else if (a == "--resources")
            o.resourcesDir = next();
        else if (a == "--preset")
            o.presetFile = next();
        else if (a == "--effect")
            o.effects.push_back(parseEffect(next()));
        else if (a == "--quality")
            o.quality = parseInt(a, next(), 1, 100);
        else if (a == "--bits") {
            const std::string bits = next();
            if (bits != "8" && bits != "16") throw CliError{"--bits must be 8 or 16, not '" + bits + "'"};
            o.bits = bits == "8" ? 8 : 16;
        } else if (a == "--list-effects")
            o.listEffects = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--hdr")
            o.hdr = true;
        else if (a == "--align")
            o.align = true;
        else if (a == "--deghost") {
            o.deghost = true;
            o.deghostAmount = parseInt(a, next(), 0, kMaxDeghostAmount);
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--version") {
            std::cout << "vusk " << libraryVersion() << "\n";
            std::exit(0);
        } else if (a.size() > 1 && a[0] == '-')
            throw CliError{"unknown option " + a + didYouMean(a, kOptionNames)};
        else
            o.positional.push_back(a);
    }
    if ((o.align || o.deghost) && !o.hdr) throw CliError{"--align and --deghost need --hdr"};
    if (o.listEffects && o.positional.size() > 1) throw CliError{"--list-effects takes at most one effect identifier"};
    if (!o.listEffects && o.hdr && o.positional.size() < 2) throw CliError{"expected INPUT... and OUTPUT"};
    if (!o.listEffects && !o.hdr && o.positional.size() != 2) throw CliError{"expected INPUT and OUTPUT"};
    return o;
}

std::string executableDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::string settingsFolder(const Options& o) {
    fs::path dir;
    if (!o.settingsDir.empty())
        dir = o.settingsDir;
    else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        dir = fs::path(xdg) / "vusk";
    else if (const char* home = std::getenv("HOME"); home && *home)
        dir = fs::path(home) / ".config" / "vusk";
    else
        throw CliError{"no settings folder: pass --settings DIR (neither XDG_CONFIG_HOME nor HOME is set)"};
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw CliError{"cannot create the settings folder " + dir.string() + ": " + ec.message()};
    return dir.string();
}

std::string resourcesFolder(const Options& o) {
    if (!o.resourcesDir.empty()) {
        if (!fs::is_directory(o.resourcesDir)) throw CliError{"resources folder " + o.resourcesDir + " does not exist"};
        return o.resourcesDir;
    }
    const std::string exeDir = executableDir();
    if (!exeDir.empty()) {
        const fs::path installed = fs::path(exeDir) / ".." / "share" / "vusk";
        if (fs::is_directory(installed)) return fs::canonical(installed).string();
    }
    return VUSK_SOURCE_RESOURCES_DIR;
}

// The camera-profile list and the packed profiles live in the resources
// folder; the DCP profiles of the rawtherapee-data package are the external
// profiles, the source the profile database is built from.
constexpr const char* kExternalProfilesFolder = "/usr/share/rawtherapee/dcpprofiles";

// The profile folders that exist: a missing one is an optional resource that
// is noted in the log (noteMissingProfileFolders), not searched on every run.
CameraProfilesPaths cameraProfilesPaths(const std::string& resources) {
    const fs::path internal = fs::path(resources) / "CameraProfiles";
    std::error_code ec;
    return CameraProfilesPaths{(fs::path(resources) / "CamerasProfiles.plist").string(),
                               fs::is_directory(kExternalProfilesFolder, ec) ? kExternalProfilesFolder : "",
                               fs::is_directory(internal, ec) ? internal.string() : ""};
}

void noteMissingProfileFolders(const std::string& resources) {
    const fs::path internal = fs::path(resources) / "CameraProfiles";
    std::error_code ec;
    if (!fs::is_directory(internal, ec))
        LogFileNote(LogMessageType::Comment, "No packed camera profiles: " + internal.string() + " is absent");
    if (!fs::is_directory(kExternalProfilesFolder, ec))
        LogFileNote(LogMessageType::Comment,
                    std::string("No external camera profiles: ") + kExternalProfilesFolder + " is absent");
}

// "Texture" names a file (a look-up table or a texture picture); its text is
// the parameter's data, not a number.
bool takesFilePath(const Parameter& p) { return p.name() == "Texture"; }

// Case-blind edit distance, for suggesting the identifier a user meant.
std::size_t editDistance(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known words nearest to word, for suggesting the one a user meant: the
// closest within a quarter of its length in edits (and those one edit
// further), else those that contain it; at most three.
std::vector<std::string> nearestNames(const std::string& word, const std::vector<std::string>& known) {
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string& k : known) {
        const std::size_t d = editDistance(word, k);
        if (d <= std::max<std::size_t>(2, word.size() / 4)) near.emplace_back(d, k);
    }
    if (near.empty()) {
        const auto lowered = [](std::string t) {
            for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return t;
        };
        for (const std::string& k : known)
            if (word.size() >= 3 && lowered(k).find(lowered(word)) != std::string::npos) near.emplace_back(k.size(), k);
    }
    std::sort(near.begin(), near.end());
    if (!near.empty())
        near.erase(
            std::find_if(near.begin(), near.end(), [&](const auto& n) { return n.first > near.front().first + 1; }),
            near.end());
    if (near.size() > 3) near.resize(3);
    std::vector<std::string> names;
    for (auto& n : near) names.push_back(std::move(n.second));
    return names;
}

// "; did you mean A, B or C?" for the nearest known words, or nothing.
std::string didYouMean(const std::string& word, const std::vector<std::string>& known) {
    const std::vector<std::string> near = nearestNames(word, known);
    std::string text;
    for (std::size_t i = 0; i < near.size(); ++i)
        text += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + near[i];
    return near.empty() ? text : text + "?";
}

// The refusal of an identifier nobody registered, with the nearest registered ones.
CliError unknownEffect(const std::string& id, const std::vector<std::string>& known) {
    return CliError{"unknown effect " + id + didYouMean(id, known) + " (vusk --list-effects shows the known ones)"};
}

// Every effect with its visible parameters, or only the one asked for.
void listEffects(const std::vector<std::string>& only) {
    const auto& factory = EffectFactory::instance();
    const std::vector<std::string> known = factory.supportedEffects();
    if (!only.empty() && std::find(known.begin(), known.end(), only.front()) == known.end())
        throw unknownEffect(only.front(), known);
    // The listing is composed whole and written once; each number is written
    // as the standard stream writes one by default (six significant digits).
    std::string listing;
    const auto number = [&listing](float v) {
        char text[32];
        const auto written =
            std::to_chars(text, text + sizeof text, static_cast<double>(v), std::chars_format::general, 6);
        listing.append(text, written.ptr);
    };
    for (const std::string& id : known) {
        if (!only.empty() && id != only.front()) continue;
        listing += id;
        listing += '\n';
        const auto effect = factory.makeEffectWithID(id, nullptr);
        if (!effect) continue;
        for (const Parameter& p : effect->parameters().list) {
            if (p.isHidden()) continue;
            listing += "    ";
            listing += p.name();
            if (takesFilePath(p)) {
                listing += "  FILE (a path)\n";
                continue;
            }
            listing += "  [";
            number(p.minValue());
            listing += ", ";
            number(p.maxValue());
            listing += "]  default ";
            number(p.defaultValue());
            listing += '\n';
        }
    }
    std::cout << listing;
}

// A decimal number ("30", "-1.5", "+2", "1e-3"): hexadecimal, infinities
// and NaN are not numbers a user means.
std::optional<float> parseFloat(const std::string& text) {
    const char* begin = text.data();
    const char* const end = text.data() + text.size();
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-') ++begin;
    float v = 0.0f;
    const auto [stop, error] = std::from_chars(begin, end, v, std::chars_format::general);
    if (begin == end || error != std::errc() || stop != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::vector<std::string> visibleParameterNames(const std::vector<Parameter>& params) {
    std::vector<std::string> names;
    for (const Parameter& p : params)
        if (!p.isHidden()) names.push_back(p.name());
    return names;
}

// The effect's parameters with the requested values set; a name the effect
// does not have, a value that is not a number or lies outside the
// parameter's range is refused. A raw file's develop effects take their
// white balance defaults from the file, whose as-shot value may lie outside
// the range (a neutral far from the daylight locus): that value, given back
// as the file gives it, is taken (the develop clamps it), and before the
// picture is open (asShotUnknown) a value outside waits for the check made
// with the picture.
std::vector<Parameter> requestedParameters(const Effect& effect, const EffectRequest& req, bool asShotUnknown = false) {
    std::vector<Parameter> params = effect.parameters().list;
    for (const auto& value : req.values) {
        const std::string& name = value.first;
        const std::string& text = value.second;
        auto it = std::find_if(params.begin(), params.end(), [&](const Parameter& p) { return p.name() == name; });
        if (it == params.end())
            throw CliError{"effect " + req.id + " has no parameter '" + name + "'" +
                           didYouMean(name, visibleParameterNames(params))};
        const auto v = parseFloat(text);
        if (!v && takesFilePath(*it)) {
            it->setOptionalData(Parameter::OptionalData(text));
            continue;
        }
        if (!v) throw CliError{"parameter " + name + " of " + req.id + " needs a number, not '" + text + "'"};
        if (*v < it->minValue() || *v > it->maxValue()) {
            // Only the white balance takes its default from the file; every
            // other value is refused before the input is opened.
            const bool fromFile = name == "Temperature" || name == "Tint";
            if (fromFile && (asShotUnknown || *v == it->defaultValue())) continue;
            std::ostringstream msg;
            msg << "parameter " << name << " of " << req.id << " must lie in [" << it->minValue() << ", "
                << it->maxValue() << "], not " << text;
            if (it->defaultValue() < it->minValue() || it->defaultValue() > it->maxValue())
                msg << " (the file's as-shot value, " << it->defaultValue()
                    << ", lies outside it too: that value is taken as given)";
            throw CliError{msg.str()};
        }
        it->setValue(*v);
    }
    return params;
}

std::shared_ptr<Effect> makeEffect(const EffectRequest& req, const std::shared_ptr<Image>& image) {
    auto context = std::make_shared<EffectParametersContext>();
    context->sourceImage = image;
    std::shared_ptr<Effect> effect = EffectFactory::instance().makeEffectWithID(req.id, context);
    if (!effect) throw CliError{"cannot create effect " + req.id};
    effect->setParameters(requestedParameters(*effect, req));
    return effect;
}

// What the effect can tell of its values without a picture (a file it
// names, a type that selects nothing), in the words its run would fail with.
void checkWithoutPixels(Effect& effect, const EffectRequest& req, bool asShotUnknown) {
    effect.setParameters(requestedParameters(effect, req, asShotUnknown));
    if (const std::string why = effect.parameterProblem(); !why.empty()) throw CliError{req.id + ": " + why};
}

// Every requested effect is known and its values fit, checked on an effect
// made without a picture, so a mistake is found before the input is decoded.
void checkEffectRequests(const std::vector<EffectRequest>& requests, bool asShotUnknown) {
    const auto& factory = EffectFactory::instance();
    const auto known = factory.supportedEffects();
    for (const EffectRequest& req : requests) {
        if (std::find(known.begin(), known.end(), req.id) == known.end()) throw unknownEffect(req.id, known);
        if (const auto effect = factory.makeEffectWithID(req.id, nullptr))
            checkWithoutPixels(*effect, req, asShotUnknown);
    }
}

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

int exportFormatCode(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".jpg" || ext == ".jpeg") return 1;  // takes the quality
    if (ext == ".tif" || ext == ".tiff") return 7;  // takes the compression
    if (ext == ".png") return 0;
    throw CliError{"cannot tell the output format from '" + path + "' (use .jpg, .tif or .png)"};
}

// A message for the terminal: the bytes of a file it quotes (a damaged
// header's marker, a name with a line break) are shown as \xNN escapes, so
// that it stays one line of plain text.
std::string terminalText(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        shown += escape;
    }
    return shown;
}

// ImageMagick starts its messages with the program's name, which the failure
// line already gives once.
std::string withoutProgramPrefix(std::string text) {
    const std::string prefix = "vusk: ";
    while (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    return text;
}

// Why a file could not be opened, in the user's words: the reader's own
// reason when it gave one, else what its code means.
std::string openFailureText(ImageReaderErrorCode code, const std::string& reason) {
    if (!reason.empty()) return reason;
    switch (code) {
        case OK: return "no image in it";
        case READ_FAILED: return "cannot read file";
        case FILE_NOT_FOUND: return "file not found";
        case INVALID_SIZE: return "the image has no valid size";
        // What the reader cannot take on: a camera raw file (not developed by
        // this build) or a colour layout it cannot convert.
        case UNKNOWN_ERROR: return "unsupported file format";
        case CANCELLED: return "opening was cancelled";
        case UNSUPPORTED_FORMAT: return "unsupported file format";
    }
    return "reader error " + std::to_string(static_cast<int>(code));
}

// The temporary file of the run, for the signal handler, which may call
// only async-signal-safe functions: a fixed buffer and a flag.
char gTemporaryPath[PATH_MAX];
volatile std::sig_atomic_t gTemporaryPathSet = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// SIGINT, SIGTERM and SIGHUP remove the temporary file and end the process
// by the same signal, so the caller sees the signal's status. The default
// action comes back only after the file is gone: a second signal that
// reaches another thread meanwhile runs this handler too, where with the
// default restored on entry it would end the process before the removal.
// While it runs, the others wait on its thread.
extern "C" void removeTemporaryOutputAndStop(int signal) {
    if (gTemporaryPathSet) ::unlink(gTemporaryPath);
    ::signal(signal, SIG_DFL);
    // Pending until the handler returns and the signal is unblocked.
    ::raise(signal);
}

void removeTemporaryOutputOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryOutputAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCleanupSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    for (const int signal : kCleanupSignals) {
        struct sigaction previous {};
        // A signal the caller ignores (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

// A path too long for a temporary beside it is a bad argument.
SafeOutput makeSafeOutput(const std::string& output) try {
    return SafeOutput(output);
} catch (const std::length_error& e) {
    throw CliError{e.what()};
}

// The library's safe write of OUTPUT, whose temporary file the signal handler
// knows while it exists. It is made before the input is opened, so an output
// folder that cannot be written is found first.
class SignalSafeOutput {
public:
    explicit SignalSafeOutput(const std::string& output) : output_(makeSafeOutput(output)) {
        // The library keeps the name below PATH_MAX, the buffer's size.
        const std::string& name = output_.temporaryPath();
        std::memcpy(gTemporaryPath, name.c_str(), name.size() + 1);
        gTemporaryPathSet = 1;
    }
    // The flag goes before the library removes the file.
    ~SignalSafeOutput() { gTemporaryPathSet = 0; }
    SignalSafeOutput(const SignalSafeOutput&) = delete;
    SignalSafeOutput& operator=(const SignalSafeOutput&) = delete;

    bool write(std::shared_ptr<const ImageDataRGBf> image, const ExportParameters& params) {
        return replaced(output_.write(std::move(image), params));
    }
    bool write(const SafeOutput::Writer& writeTo) { return replaced(output_.write(writeTo)); }

private:
    static bool replaced(bool written) {
        if (written) gTemporaryPathSet = 0;
        return written;
    }

    SafeOutput output_;
};

// The size a JPEG's header gives, read without a word on the terminal (the
// reader reports what is wrong with the file); 0 x 0 for anything else.
_Size<int> storedJpegSize(const std::string& input) {
    // libjpeg reads the header: the codec library is not loaded for it.
    if (!startsAsJpeg(input)) return {0, 0};
    const std::optional<JpegPicture> header = readJpegHeader(input);
    return header ? _Size<int>{header->width, header->height} : _Size<int>{0, 0};
}

// The writer's one large buffer for a result of size, which it takes from
// the pool's idle full-size block: an 8-bit JPEG's coefficients (at most two
// bytes a sample of full chroma, in whole 16-pixel blocks), any other
// format's codec pixel cache (16-bit RGBA).
std::uint64_t writerBlockBytes(int format, int bits, _Size<int> size) {
    const auto blocks = [](int side) { return (std::uint64_t(side) + 15) / 16 * 16; };
    if (format == 1 && bits == 8) return blocks(size.width) * blocks(size.height) * 3 * 2;
    return std::uint64_t(size.width) * std::uint64_t(size.height) * kCodecCachePixelBytes;
}

// The pool block a run takes first, which the command maps while the
// decoder works and keeps as the one idle block after the open: what the
// effect says when the stack is one requested effect (an effect that writes
// in place takes no result), a result image for any other stack. The writer
// takes the same block after the run (the result of an effect that does not
// write in place leaves the source's block to it), so the block is at least
// the writer's.
class FirstBlockOfRun {
public:
    FirstBlockOfRun(const Options& o, const std::vector<PresetLayer>& preset, int format)
        : format_(format), bits_(o.bits) {
        if (o.hdr || !preset.empty() || o.effects.size() != 1) return;
        const EffectRequest& req = o.effects.front();
        // Made as the requests are checked: without a picture.
        std::shared_ptr<Effect> effect = EffectFactory::instance().makeEffectWithID(req.id, nullptr);
        if (!effect) return;
        // The values were checked before; what only the picture tells waits for it.
        effect->setParameters(requestedParameters(*effect, req, true));
        lone_ = std::move(effect);
    }

    // The stack gained an effect before the requested one (a raw development).
    void stackGrew() { lone_.reset(); }

    std::uint64_t bytes(_Size<int> size) const {
        const std::uint64_t first =
            lone_ ? lone_->firstPoolBlockBytes(size)
                  : std::uint64_t(size.width) * std::uint64_t(size.height) * sizeof(PixelRGB<float>);
        return std::max(first, writerBlockBytes(format_, bits_, size));
    }

private:
    int format_;
    int bits_;
    std::shared_ptr<const Effect> lone_;
};

// While the decoder works on one core, the other cores map the pages of the
// pool block a JPEG's run takes first (FirstBlockOfRun), which the run then
// takes: first writes into fresh memory are page faults, and there they would
// hold up the processing. Pictures beyond kLargestWarmed pixels are left
// alone, so a header that claims a huge size maps nothing ahead.
class WarmResultBlock {
public:
    static constexpr std::uint64_t kLargestWarmed = std::uint64_t{64} << 20;
    static constexpr int kWarmingThreads = 4;

    WarmResultBlock(const std::string& input, const FirstBlockOfRun& first)
        : block_(std::async(std::launch::async, [input, &first]() -> unsigned char* {
              const _Size<int> size = storedJpegSize(input);
              const std::uint64_t pixels = std::uint64_t(size.width) * std::uint64_t(size.height);
              if (pixels == 0 || pixels > kLargestWarmed) return nullptr;
              const std::uint64_t bytes = first.bytes(size);
              if (bytes == 0) return nullptr;
              unsigned char* block = MemoryManager::instance()->allocate(bytes);
              constexpr std::size_t kPage = 4096;
              // A few threads map the block well before the decoder is done;
              // more map it sooner but take more processor time for each page
              // (a tenth to a fifth more on fifteen threads than on four).
              tbb::task_arena(arenaThreads(kWarmingThreads)).execute([&] {
                  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bytes / kPage + 1, 256),
                                    [&](const tbb::blocked_range<std::size_t>& r) {
                                        for (std::size_t page = r.begin(); page < r.end(); ++page)
                                            if (page * kPage < bytes) block[page * kPage] = 0;
                                    });
              });
              return block;
          })) {}
    WarmResultBlock(const WarmResultBlock&) = delete;
    WarmResultBlock& operator=(const WarmResultBlock&) = delete;
    ~WarmResultBlock() { release(); }

    // Hands the block to the pool, idle, as the one freed last.
    void release() {
        if (!block_.valid()) return;
        try {
            if (unsigned char* block = block_.get()) MemoryManager::instance()->free(block);
        } catch (const std::exception&) {
            // No memory to warm: the processing maps its own.
        }
    }

private:
    std::future<unsigned char*> block_;
};

// The layers of the preset file; every way the file can fail (unreadable,
// damaged, a missing key, a value of the wrong kind) is one refusal line.
std::vector<PresetLayer> readCliPreset(const std::string& path) {
    const auto refused = [&](const std::string& why) { return CliError{"cannot use preset " + path + ": " + why}; };
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw refused("is a directory");
    try {
        return readPreset(path);
    } catch (const Plist::Error& e) {
        throw refused(e.what());
    } catch (const std::out_of_range&) {
        throw refused("a key it needs is missing");
    } catch (const boost::bad_any_cast&) {
        throw refused("a value is of the wrong kind");
    } catch (const boost::locale::conv::conversion_error&) {
        throw refused("a text in it is not valid UTF-16");
    }
}

// The preset's effects judged as the requested ones are, before INPUT is opened.
void checkPresetWithoutPixels(const std::string& path, const std::vector<PresetLayer>& preset) {
    if (const std::string why = presetParameterProblem(preset); !why.empty())
        throw CliError{"cannot use preset " + path + ": " + why};
}

// The preset's layers without the effects the library does not know and the
// parameters their effects do not have, each named in a warning with the
// nearest known names: the user must know what the run leaves out, --quiet
// or not.
std::vector<PresetLayer> knownPresetLayers(std::vector<PresetLayer> preset, const std::string& path) {
    const auto& factory = EffectFactory::instance();
    const std::vector<std::string> known = factory.supportedEffects();
    const auto warn = [&](const std::string& what) {
        std::fprintf(stderr, "vusk: warning: preset %s: %s\n", terminalText(path).c_str(), terminalText(what).c_str());
    };
    for (PresetLayer& layer : preset) {
        std::erase_if(layer, [&](const PresetEffect& effect) {
            if (std::find(known.begin(), known.end(), effect.identifier) != known.end()) return false;
            warn("unknown effect " + effect.identifier + " left out" + didYouMean(effect.identifier, known));
            return true;
        });
        for (PresetEffect& effect : layer) {
            const auto made = factory.makeEffectWithID(effect.identifier, nullptr);
            if (!made) continue;
            const std::vector<Parameter>& own = made->parameters().list;
            std::erase_if(effect.parameters, [&](const PresetParameter& p) {
                if (std::any_of(own.begin(), own.end(), [&](const Parameter& q) { return q.name() == p.name; }))
                    return false;
                warn("effect " + effect.identifier + " has no parameter '" + p.name + "', left out" +
                     didYouMean(p.name, visibleParameterNames(own)));
                return true;
            });
        }
    }
    return preset;
}

// Opens INPUT; a run with effects warms the memory it takes first meanwhile.
std::shared_ptr<Image> openInput(bool processing, const std::string& input, const FirstBlockOfRun& first,
                                 const Progress& progress) {
    progress.step("opening " + input);
    std::optional<WarmResultBlock> warm;
    if (processing) warm.emplace(input, first);
    const ImageResult opened = ImageReader::instance().open(input, {0, 0}, NO_OPEN_FLAGS, nullptr);
    if (warm) warm->release();
    if (!opened.image || opened.errorCode != OK)
        throw CliError{"cannot open " + input + ": " + openFailureText(opened.errorCode, opened.failureReason)};
    const std::shared_ptr<Image> image = opened.image;
    // The missing part develops as the decoder filled it; the user must know,
    // --quiet or not.
    if (!opened.decoderWarning.empty())
        std::fprintf(stderr, "vusk: warning: %s\n",
                     terminalText(input + " is damaged: " + opened.decoderWarning).c_str());
    return image;
}

// --hdr: the frames are checked here, so that a bracket that cannot be merged
// gives one line; the merge reports each of its phases as a stage.
std::shared_ptr<Image> mergeBracket(const Options& o, const Progress& progress) {
    const std::vector<std::string> frames(o.positional.begin(), o.positional.end() - 1);
    _Size<int> first;
    for (const std::string& frame : frames) {
        const _Size<int> size = ImageReader::getImageSize(frame);
        if (size.width <= 0 || size.height <= 0) throw CliError{"cannot open " + frame};
        if (&frame == &frames.front()) first = size;
        if (size != first)
            throw CliError{"the frames differ in size: " + frames.front() + " is " + std::to_string(first.width) + "x" +
                           std::to_string(first.height) + ", " + frame + " is " + std::to_string(size.width) + "x" +
                           std::to_string(size.height)};
    }
    HDRSettings settings;
    settings.align = o.align;
    settings.deghost = o.deghost;
    settings.deghostAmount = o.deghostAmount;
    settings.refIdx = static_cast<int>(frames.size()) / 2;
    const HDRResult merged = make_HDR(frames, settings, {0, 0}, [&progress](HDRMergingPhaseName phase) {
        progress.step(std::string("HDR ") + hdrMergingPhaseText(phase));
    });
    if (!merged.first) throw CliError{"cannot merge the bracket"};
    return merged.first;
}

// How many raw developments the requested effects and the preset hold.
int rawDevelopmentsIn(const Options& o, const std::vector<PresetLayer>& preset) {
    const auto develops = [](const std::string& id) {
        return id == effect_id::VUSKRawDevelopEffect || id == effect_id::VUSKRawDevelopCommonEffectID ||
               id == effect_id::VUSKHDRBasicCommonEffectRawID;
    };
    int count = 0;
    for (const EffectRequest& req : o.effects) count += develops(req.id) ? 1 : 0;
    for (const PresetLayer& layer : preset)
        for (const PresetEffect& effect : layer) count += develops(effect.identifier) ? 1 : 0;
    return count;
}

// Whether the requested effects or the preset hold a raw development.
bool stackDevelopsRaw(const Options& o, const std::vector<PresetLayer>& preset) {
    return rawDevelopmentsIn(o, preset) > 0;
}

// Each raw development develops the picture again, on what the one below
// made of it: the user must know, --quiet or not.
void warnOfRepeatedDevelopment(const Options& o, const std::vector<PresetLayer>& preset) {
    const int developments = rawDevelopmentsIn(o, preset);
    if (developments < 2) return;
    std::fprintf(stderr, "vusk: warning: the stack holds %d raw developments: the picture is developed %d times\n",
                 developments, developments);
}

// The file a write to OUTPUT makes or replaces: the one its links lead to,
// also when that file does not exist yet. Links that lead round in a loop
// name no file to write.
fs::path writtenOutput(const std::string& output) {
    const std::string target = safeOutputTarget(output);
    std::error_code ec;
    if (target == output && fs::is_symlink(output, ec))
        throw CliError{"cannot write " + output + ": its symbolic links lead round in a loop"};
    return target;
}

// The progress line of the processing stage.
std::string processingLine(const Options& o, _Size<int> size) {
    return "processing " + std::to_string(size.width) + "x" + std::to_string(size.height) + " with " +
           std::to_string(o.effects.size()) + " effect(s)" +
           (o.presetFile.empty() ? std::string() : " and preset " + o.presetFile);
}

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
std::optional<_Size<int>> exportStreamed(const Options& o, const std::string& input, const std::string& output,
                                         const ExportParameters& params, const Progress& progress) {
    if (o.hdr || !o.presetFile.empty() || params.format != 1 || params.bitDepth != 8) return std::nullopt;
    std::vector<std::shared_ptr<AdjustmentLayer>> layers;
    for (const EffectRequest& req : o.effects) {
        layers.push_back(std::make_shared<AdjustmentLayer>());
        layers.back()->pushBackEffect(makeEffect(req, nullptr));
    }
    // The stack's span rules make their tables with as many threads as will
    // run the spans, so that a small picture's export wakes no more of the
    // pool than the stack itself does.
    std::unique_ptr<PerPixelStack> stack;
    tbb::task_arena(arenaThreads(kStreamedStackThreads)).execute([&] {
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

// Opens INPUT and runs the stack on it. Only the result outlives the call: the
// source, the layers and their working buffers are gone before the writer
// makes its own copy of the pixels.
std::shared_ptr<const ImageDataRGBf> develop(const Options& o, const std::vector<PresetLayer>& preset,
                                             const std::string& input, int format, const Progress& progress) {
    FirstBlockOfRun first(o, preset, format);
    const std::shared_ptr<Image> image =
        o.hdr ? mergeBracket(o, progress) : openInput(!o.effects.empty() || !preset.empty(), input, first, progress);
    auto processor = std::make_shared<ImageProcessor>();
    const auto imageLayer = std::make_shared<ImageLayer>(image);
    processor->addLayer(imageLayer, 0);
    std::size_t index = 1;
    // Camera raw data shows developed: its develop effect comes first, at the
    // as-shot white balance, and the requested effects work on its result.
    // A raw development the stack asks for itself is the development.
    const auto metadata = image->metadata();
    // A raw file of a camera without a colour profile is rendered whole when
    // it is opened; the raw developments pass over it.
    if (metadata && !o.hdr && stackDevelopsRaw(o, preset) && ImageReader::isRawImageFile(input) &&
        !metadata->cameraRecord.isRaw && metadata->cameraRecord.fileExtension != "dng")
        std::fprintf(stderr,
                     "vusk: warning: the raw development settings do not apply to %s: its camera has no colour "
                     "profile, so the picture was rendered in full when it was opened\n",
                     input.c_str());
    if (metadata && metadata->cameraRecord.isRaw && !o.hdr && !stackDevelopsRaw(o, preset)) {
        auto layer = std::make_shared<AdjustmentLayer>();
        layer->pushBackEffect(makeEffect({effect_id::VUSKRawDevelopEffect, {}}, image));
        processor->addLayer(layer, index++);
        first.stackGrew();
    }
    // The preset's layers, then the requested effects above them.
    for (const auto& layer : makeAdjustmentLayers(preset, image)) processor->addLayer(layer, index++);
    for (const EffectRequest& req : o.effects) {
        auto layer = std::make_shared<AdjustmentLayer>();
        // A lens correction asks for its image layer as soon as it is pushed.
        layer->setBaseImageLayer(imageLayer);
        layer->pushBackEffect(makeEffect(req, image));
        processor->addLayer(layer, index++);
    }

    linkBaseImageLayer(processor);
    progress.step(processingLine(o, image->size()));
    // What the opening left idle in the pool (a raw road's masks and
    // planes) goes back to the system, but for the one block that the run
    // takes first, and then the writer: the warmed one, else one made now
    // (its pages come as the run writes them), so that a run that takes less
    // leaves it to the writer rather than mapping a block of each size.
    const std::uint64_t firstBytes = first.bytes(image->size());
    MemoryManager& pool = *MemoryManager::instance();
    pool.releaseIdleBlocksExceptOneFor(firstBytes);
    try {
        pool.free(pool.allocate(firstBytes));
    } catch (const std::bad_alloc&) {
        // No room to hold it ahead: the run maps its own.
    }
    ImageProcessorSettings settings;
    settings.exportMode = true;
    // Only the result is read after the run: the last effect may develop
    // the opened picture in place.
    settings.consumeSource = true;
    settings.stopProcessing = std::make_shared<bool>(false);
    processor->startProcessing(settings);
    // getLastResult falls back to the unprocessed source: a failed run writes nothing.
    const ProcessingRunStatus& status = processor->lastRunStatus();
    // A failing effect says in its own words why.
    if (!status.succeeded())
        throw CliError{status.failedEffect.empty() ? "processing failed: " + status.failure : status.failure};
    auto result = processor->getLastResult();
    if (!result) throw CliError{"processing failed"};
    return result;
}

// Under --quiet the library's own lines on the standard streams (a reader's
// note, a factory's complaint) are for the log file: this buffer takes what
// is written to std::cout, std::cerr and std::clog and hands each whole
// line to the log. The log's console copies of its own messages are dropped:
// the log file has them already.
class LinesToLogFile : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (Log::deliveringOnThisThread()) return count;
        std::vector<std::string> lines;
        {
            const std::lock_guard lock(mutex_);
            for (std::streamsize i = 0; i < count; ++i) {
                if (text[i] != '\n') {
                    pending_ += text[i];
                    continue;
                }
                lines.push_back(std::move(pending_));
                pending_.clear();
            }
        }
        for (const std::string& line : lines)
            if (!line.empty()) LogFileNote(LogMessageType::Comment, line);
        return count;
    }

private:
    std::mutex mutex_;
    std::string pending_;
};

// Without the image filters' module the effects that filter cannot run:
// the user must know, --quiet or not, once; the log file keeps every note.
void missingImageFiltersToTerminal(const std::string& text) {
    LogFileNote(LogMessageType::Error, text);
    static std::once_flag once;
    std::call_once(once, [&text] { std::fprintf(stderr, "vusk: warning: %s\n", terminalText(text).c_str()); });
}

void sendLibraryStreamsToLogFile() {
    // Lives as long as the process: the library may write at exit.
    static LinesToLogFile* const buffer = new LinesToLogFile;
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::cout.rdbuf(buffer);
    std::cerr.rdbuf(buffer);
    std::clog.rdbuf(buffer);
}

// Guard lines are for whoever reads the log file, not the user's terminal.
void guardLineToLogFile(std::string_view line) { LogFileNote(LogMessageType::Error, std::string(line)); }

// What the user must know of the settings file, once: that it was not used
// and why, and that its debug overlay draws into every picture.
void reportSettingsFile(const std::string& settingsFolder) {
    const std::string file = (fs::path(settingsFolder) / "settings.json").string();
    const std::string problem = settingsStore().loadProblem();
    if (!problem.empty()) {
        const std::string line =
            "settings file " + file + " was not used (" + problem + "); the run goes on with the defaults";
        std::fprintf(stderr, "vusk: warning: %s\n", line.c_str());
        LogFileNote(LogMessageType::Warning, line);
    }
    if (hasSetting("DebugDrawer.enable") && getSetting<bool>("DebugDrawer.enable", false))
        std::fprintf(stderr, "vusk: warning: DebugDrawer.enable in %s is on: debug text is drawn into the output\n",
                     file.c_str());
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
    checkEffectRequests(o.effects, !o.hdr && ImageReader::isRawImageFile(input));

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
        streamed = exportStreamed(o, input, output, params, progress);
        return streamed;
    });
    if (streamed) {
        if (!replaced) throw std::runtime_error("cannot write " + output);
        progress.step("done");
        return 0;
    }
    const auto result = develop(o, preset, input, format, progress);
    // Nothing is computed after this. An 8-bit JPEG is encoded band by band
    // with no full-size copy; the writer's one large buffer (writerBlockBytes)
    // takes the idle full-size block, whose pages are mapped; the pages it
    // does not need and every other idle block go back to the system.
    MemoryManager::instance()->releaseIdleBlocksExceptOneHolding(writerBlockBytes(format, o.bits, result->size()));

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

int runHost(int argc, char** argv) {
    try {
        const Options options = parseArguments(argc, argv);
        if (options.listEffects) {
            listEffects(options.positional);
            return 0;
        }
        // A run's only result is OUTPUT: whatever the libraries print from
        // here on is a diagnostic, and a script piping standard output gets
        // nothing.
        std::fflush(stdout);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        return run(options);
    } catch (const UsageError&) {
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const CliError& e) {
        std::fprintf(stderr, "vusk: %s\n", terminalText(e.message).c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vusk: %s\n", terminalText(withoutProgramPrefix(e.what())).c_str());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    removeTemporaryOutputOnSignals();
    return runHost(argc, argv);
}
