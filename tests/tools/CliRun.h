// Runs the built `vusk` command as a user would, for the host's tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/Image.h"
#include "io/ImageReader.h"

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

// `vusk args`, after the shell commands of setup (e.g. limits) when given.
inline RunResult runCli(const std::string& args, const std::string& setup = {}) {
    RunResult r;
    const std::string command = setup + quoted(VUSK_CLI_PATH) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A file a run wrote, decoded as float RGB; null when it cannot be read.
inline std::shared_ptr<ImageDataRGBf> readImageFile(const std::string& path) {
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, NO_OPEN_FLAGS, nullptr);
    return opened.image ? opened.image->copy({}) : nullptr;
}

}  // namespace vusk::test
