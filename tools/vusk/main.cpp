// The command-line host: opens an image, runs a stack of effects on it at
// export quality and writes the result.
//
//   vusk [options] INPUT OUTPUT
//   vusk --preset FILE [options] INPUT OUTPUT
//   vusk [options] --hdr [--align] [--deghost N] INPUT... OUTPUT
//   vusk --list-effects
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "Cli.h"

namespace vusk::cli {

namespace {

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

}  // namespace vusk::cli

int main(int argc, char** argv) {
    vusk::cli::removeTemporaryOutputOnSignals();
    return vusk::cli::runHost(argc, argv);
}
