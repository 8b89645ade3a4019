// Runs the built `vusk` command as a user would, for the host's tests.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Magick++.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/TestUtil.h"
#include "core/Imgproc.h"
#include "io/CodecLibrary.h"
#include "io/Image.h"
#include "io/ImageMagickStart.h"
#include "processing/EffectFactory.h"
#include "reader/ImageReader.h"

namespace vusk::test {

struct RunResult {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

// s in single quotes for the shell.
inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// `vusk args` run by the shell after the commands of setup (e.g. limits),
// with redirection appended: its exit code and what it wrote to the pipe.
inline RunResult runShellCli(const std::string& args, const std::string& setup, const std::string& redirection) {
    RunResult r;
    const std::string command = setup + quoted(VUSK_CLI_PATH) + " " + args + " " + redirection;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A folder holding a copy of the built library and nothing beside it but
// its image filter module, its image codec module (unless withCodecModule is
// false) and copies of the named modules: `vusk` run with it first in
// LD_LIBRARY_PATH finds none of the library's other modules.
inline std::filesystem::path libraryAloneIn(const std::filesystem::path& dir,
                                            const std::vector<std::string>& keptModules = {},
                                            bool withCodecModule = true) {
    // The test program holds the library's objects itself; `vusk` loads the
    // built libvusk.so, by its SONAME (the file the link names).
    const std::filesystem::path built = VUSK_BINARY_DIR;
    std::error_code ec;
    const std::filesystem::path library = std::filesystem::canonical(built / "libvusk.so", ec);
    if (ec) return {};
    const std::filesystem::path lonely = dir / (withCodecModule ? "library-alone" : "library-without-codecs");
    std::filesystem::create_directories(lonely);
    std::filesystem::copy_file(library, lonely / library.filename(), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(built / imgproc::kModule, lonely / imgproc::kModule,
                               std::filesystem::copy_options::overwrite_existing);
    if (withCodecModule)
        std::filesystem::copy_file(built / kCodecLibraryModule, lonely / kCodecLibraryModule,
                                   std::filesystem::copy_options::overwrite_existing);
    for (const std::string& module : keptModules)
        std::filesystem::copy_file(built / module, lonely / module, std::filesystem::copy_options::overwrite_existing);
    return lonely;
}

// `vusk args`, after the shell commands of setup (e.g. limits) when given.
inline RunResult runCli(const std::string& args, const std::string& setup = {}) {
    return runShellCli(args, setup, "2>&1");
}

// What one run printed, each stream apart.
struct StreamsResult {
    int exitCode = -1;
    std::string standardOutput, standardError;
};

// `vusk args` with standard output and standard error kept apart.
inline StreamsResult runCliStreams(const std::string& args, const std::string& setup = {}) {
    TempDir errors;
    const std::string errorFile = (errors / "stderr.txt").string();
    const RunResult run = runShellCli(args, setup, "2>" + quoted(errorFile));
    std::ifstream in(errorFile, std::ios::binary);
    return {run.exitCode, run.output, std::string(std::istreambuf_iterator<char>(in), {})};
}

// A file's bytes (a log file's lines); empty when it cannot be read.
inline std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pixels of an image file as the library reads it; empty when it cannot.
inline std::shared_ptr<ImageDataRGBf> readImageFile(const std::string& path) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    return opened.image ? opened.image->copy({}) : nullptr;
}

// A copy of the image at source, at most maxWidth pixels wide, written to
// target; false when either file fails.
inline bool writeReducedCopy(const std::string& source, const std::string& target, int maxWidth) {
    initImageMagick();
    try {
        Magick::Image img;
        img.read(source);
        if (static_cast<int>(img.columns()) > maxWidth)
            img.resize(Magick::Geometry(static_cast<std::size_t>(maxWidth), 0));
        img.write(target);
        return true;
    } catch (const Magick::Exception&) {
        return false;
    }
}

// "ID:Name=value,..." with the effect's test strength (setParametersTest), so
// that the effect really runs: at its defaults most effects leave the picture
// alone without looking at it.
inline std::string testStrengthSpec(const std::string& id) {
    const auto effect = EffectFactory::instance().makeEffectWithID(id, nullptr);
    if (!effect) return id;
    effect->setParametersTest(0);
    std::string spec = id;
    char separator = ':';
    for (const Parameter& p : effect->parameters().list) {
        if (p.value() == p.defaultValue()) continue;
        char value[32];
        std::snprintf(value, sizeof value, "%.9g", static_cast<double>(p.value()));
        spec += separator + p.name() + "=" + value;
        separator = ',';
    }
    return spec;
}

// Runs `vusk` with one effect at a time on a reduced copy of a photo, in a
// temporary folder with its own settings, and reads the results back.
class CliEffectRunner {
public:
    CliEffectRunner(const std::string& photo, int maxWidth) : copy_((dir_ / "input.png").string()) {
        if (writeReducedCopy(photo, copy_, maxWidth)) input_ = readImageFile(copy_);
    }
    // The settings the following runs start with ("settings.json" of their folder).
    void writeSettings(const std::string& json) {
        std::filesystem::create_directories(dir_ / "settings");
        std::ofstream(dir_ / "settings" / "settings.json") << json;
    }
    // The reduced copy as the library reads it; empty when it could not be made.
    const std::shared_ptr<ImageDataRGBf>& input() const { return input_; }
    // The output of `vusk --effect effect`; empty, after a test failure, when
    // the run fails or gives an image of another size.
    std::shared_ptr<ImageDataRGBf> run(const std::string& effect) {
        const std::string out = (dir_ / "out.png").string();
        const RunResult r = runCli("--quiet --settings " + test::quoted((dir_ / "settings").string()) + " " +
                                   test::quoted(copy_) + " " + test::quoted(out) + " --effect " + test::quoted(effect));
        EXPECT_EQ(r.exitCode, 0) << effect << ": " << r.output;
        auto result = r.exitCode == 0 ? readImageFile(out) : nullptr;
        const bool sameSize = result && input_ && result->size() == input_->size();
        EXPECT_TRUE(sameSize) << effect;
        return sameSize ? result : nullptr;
    }

private:
    TempDir dir_;
    std::string copy_;
    std::shared_ptr<ImageDataRGBf> input_;
};

// `vusk args` started apart, its standard error to /dev/null; its process
// id (to wait for), or -1.
inline pid_t startCliSilently(const std::vector<std::string>& args) {
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls.
    std::vector<char*> argv{const_cast<char*>(VUSK_CLI_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execv(VUSK_CLI_PATH, argv.data());
        ::_exit(127);
    }
    return pid;
}

// Whether a temporary file of this command in folder grew to atLeast bytes
// within about thirty seconds, looked for every interval.
inline bool waitForTemporaryWrite(const std::filesystem::path& folder, std::chrono::microseconds interval,
                                  std::uintmax_t atLeast = 1) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            std::error_code ec;
            if (e.path().filename().string().find(".vusk-") != std::string::npos &&
                std::filesystem::file_size(e.path(), ec) >= atLeast && !ec)
                return true;
        }
        std::this_thread::sleep_for(interval);
    }
    return false;
}

}  // namespace vusk::test
