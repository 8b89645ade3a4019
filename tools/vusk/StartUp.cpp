// The folders a run uses, and where the library's own lines go: the log file,
// the terminal only for what the user must know.
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "frame/Log.h"
#include "frame/Settings.h"
#include "Cli.h"

namespace vusk::cli {

namespace {

std::string executableDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

// The camera-profile list and the packed profiles live in the resources
// folder; the DCP profiles of the rawtherapee-data package are the external
// profiles, the source the profile database is built from.
constexpr const char* kExternalProfilesFolder = "/usr/share/rawtherapee/dcpprofiles";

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

}  // namespace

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

}  // namespace vusk::cli
