// What the host leaves on disk and on the terminal: outputs replaced only by
// complete writes (no temporary file left by a failure or a signal), failures
// named in words with one prefix on standard error, options checked before
// the work, and a log file that keeps the library's and the codecs' lines.
#include <gtest/gtest.h>

#include <Magick++.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "io/MetadataFiles.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;
using test::runCli;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

mode_t permissions(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The coder and size ImageMagick finds in a file; an empty coder when it cannot.
struct Pinged {
    std::string coder;
    std::size_t width = 0, height = 0;
};
Pinged ping(const fs::path& p) {
    try {
        Magick::Image image;
        image.ping(p.string());
        return {image.magick(), image.columns(), image.rows()};
    } catch (const std::exception&) {
        return {};
    }
}

// A 2x2 RGB TIFF made by hand with a camera model in its first directory and
// a private tag (50341) that the TIFF decoder does not know and warns about.
void writeTiffWithModelAndUnknownTag(const fs::path& path, const std::string& model) {
    std::string b;
    auto u16 = [&](std::uint32_t v) {
        b.push_back(static_cast<char>(v & 0xff));
        b.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    constexpr std::uint32_t kEntries = 11, kShort = 3, kAscii = 2, kLong = 4, kUndefined = 7;
    const std::uint32_t bitsAt = 8 + 2 + kEntries * 12 + 4;
    const auto modelBytes = static_cast<std::uint32_t>(model.size() + 1);
    const std::uint32_t modelAt = bitsAt + 6, pixelsAt = modelAt + modelBytes;
    b += "II";
    u16(42);
    u32(8);
    u16(kEntries);
    auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    entry(256, kShort, 1, 2);                 // width
    entry(257, kShort, 1, 2);                 // height
    entry(258, kShort, 3, bitsAt);            // 8 bits a sample
    entry(259, kShort, 1, 1);                 // no compression
    entry(262, kShort, 1, 2);                 // RGB
    entry(272, kAscii, modelBytes, modelAt);  // camera model
    entry(273, kLong, 1, pixelsAt);           // the one strip
    entry(277, kShort, 1, 3);                 // samples a pixel
    entry(278, kShort, 1, 2);                 // rows a strip
    entry(279, kLong, 1, 12);                 // strip bytes
    entry(50341, kUndefined, 4, 0x64636261);  // "abcd", unknown to the decoder
    u32(0);
    for (int i = 0; i < 3; ++i) u16(8);
    b += model;
    b.push_back('\0');
    for (int i = 0; i < 4; ++i) b += std::string("\x40\x80\xc0", 3);
    writeText(path, b);
}

class CliOutputTest : public testing::Test {
protected:
    void SetUp() override {
        input = (dir / "in.jpg").string();
        test::writeSolidJpeg(input, 64, 48);
    }
    // Settings and resources folders of the test's own, apart from the folder it watches.
    std::string folders() const {
        return "--settings " + test::quoted(settings.path().string()) + " --resources " +
               test::quoted(resources.path().string()) + " ";
    }
    fs::path logFile() const { return settings / "Logs" / "log_vusk.txt"; }

    test::TempDir dir, settings, resources;
    std::string input;
};

}  // namespace

TEST_F(CliOutputTest, TheOutputAppearsOnlyWhenItsWriteIsComplete) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        const char* name;
        const char* coder;  // the format follows the extension
    };
    for (const Case& c : {Case{"out.jpg", "JPEG"}, Case{"out.tif", "TIFF"}, Case{"out.PNG", "PNG"}}) {
        const fs::path out = dir / c.name;
        const auto before = namesIn(dir.path());
        const test::RunResult r =
            runCli("--quiet " + folders() + test::quoted(input) + " " + test::quoted(out.string()));
        ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        const Pinged written = ping(out);
        EXPECT_EQ(written.coder, c.coder) << c.name;
        EXPECT_EQ(written.width, 64u) << c.name;
        EXPECT_EQ(written.height, 48u) << c.name;
        // A new file gets the usual permissions, not the temporary file's private ones.
        EXPECT_EQ(permissions(out), 0666 & ~mask) << c.name;
        auto after = before;
        after.insert(c.name);
        EXPECT_EQ(namesIn(dir.path()), after) << c.name;
    }

    // A write stopped midway (here by the file-size limit) keeps the existing
    // output and its permissions, and leaves no temporary file.
    const fs::path out = dir / "precious.jpg";
    writeText(out, "the previous result");
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto before = namesIn(dir.path());
    const test::RunResult r = runCli("--quiet " + folders() + test::quoted(input) + " " + test::quoted(out.string()),
                                     "trap '' XFSZ; ulimit -f 2; ");
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.rfind("vusk: cannot write " + out.string() + ": ", 0), 0u) << r.output;
    EXPECT_EQ(r.output.find("vusk: vusk:"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(".vusk-"), std::string::npos) << "names the temporary file: " << r.output;
    EXPECT_EQ(lineCount(r.output), 1u) << r.output;
    EXPECT_EQ(readText(out), "the previous result");
    EXPECT_EQ(namesIn(dir.path()), before);

    // Replaced by a complete write, it keeps the mode it had.
    ASSERT_EQ(runCli("--quiet " + folders() + test::quoted(input) + " " + test::quoted(out.string())).exitCode, 0);
    EXPECT_EQ(ping(out).coder, "JPEG");
    EXPECT_EQ(permissions(out), 0640u);

    // An output folder that does not exist is refused before any work.
    const test::RunResult missing =
        runCli(folders() + test::quoted(input) + " " + test::quoted((dir / "no" / "o.jpg").string()));
    EXPECT_EQ(missing.exitCode, 2) << missing.output;
    EXPECT_NE(missing.output.find("output folder " + (dir / "no").string() + " does not exist"), std::string::npos)
        << missing.output;
}

TEST_F(CliOutputTest, FewerCpusThanTheJpegArenasWantGiveNoThreadWarnings) {
    const std::string photo = std::string(VUSK_SOURCE_DIR) + "/samples/astronaut.jpg";
    for (const char* cpus : {"0", "0,1"}) {
        const fs::path out = dir / "few-cpus.jpg";
        fs::remove(out);
        const test::RunResult r = runCli(folders() + "--effect VUSKExposureEffect:Exposure=20 " + test::quoted(photo) +
                                             " " + test::quoted(out.string()),
                                         std::string("taskset -c ") + cpus + " ");
        EXPECT_EQ(r.exitCode, 0) << "CPUs " << cpus << "\n" << r.output;
        EXPECT_EQ(r.output.find("TBB Warning"), std::string::npos) << "CPUs " << cpus << "\n" << r.output;
        EXPECT_TRUE(fs::exists(out)) << "CPUs " << cpus;
    }
}

TEST_F(CliOutputTest, InputCanBeTheOutput) {
    const std::string original = readText(input);
    const auto before = namesIn(dir.path());
    const test::RunResult r = runCli("--quiet " + folders() + "--effect VUSKExposureEffect:Exposure=40 " +
                                     test::quoted(input) + " " + test::quoted(input));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(readText(input), original);
    const Pinged written = ping(input);
    EXPECT_EQ(written.coder, "JPEG");
    EXPECT_EQ(written.width, 64u);
    EXPECT_EQ(namesIn(dir.path()), before);
}

TEST_F(CliOutputTest, OpenFailuresAreNamedInWordsOnOneLine) {
    writeText(dir / "empty.jpg", "");
    writeText(dir / "notes.jpg", "not a picture at all\n");
    fs::copy_file(input, dir / "photo.cr2");  // a camera raw name this build cannot develop
    fs::create_directory(dir / "folder.jpg");
    struct Case {
        const char* name;
        const char* words;
    };
    const Case cases[] = {
        {"empty.jpg", "the file is empty"},
        {"notes.jpg", "unsupported file format"},
        {"folder.jpg", "is a directory"},
        {"photo.cr2", "unsupported file format"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        const auto before = namesIn(dir.path());
        const test::RunResult r =
            runCli("--quiet " + folders() + test::quoted(path) + " " + test::quoted((dir / "o.jpg").string()));
        EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.output;
        EXPECT_EQ(r.output, "vusk: cannot open " + path + ": " + c.words + "\n") << c.name;
        EXPECT_EQ(namesIn(dir.path()), before) << c.name;
    }
}

TEST_F(CliOutputTest, QuietKeepsTheLibrarysLinesInTheLogFile) {
    const fs::path tiff = dir / "scan.tif";
    writeTiffWithModelAndUnknownTag(tiff, "TestCam 9");
    const std::string args = folders() + test::quoted(tiff.string()) + " " + test::quoted((dir / "o.jpg").string());
    struct Case {
        bool quiet;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        const test::StreamsResult streams = test::runCliStreams((c.quiet ? "--quiet " : "") + args);
        const test::RunResult r{streams.exitCode, streams.standardError};
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // Standard output is for results the user asks for.
        EXPECT_EQ(streams.standardOutput, "");
        const std::string log = readText(logFile());
        for (const char* line : {"Unknown field with tag 50341", "] testcam 9\n"})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // The missing optional model is a warning, which the default log level
        // keeps out of the file; it is never a line of the terminal.
        EXPECT_EQ(log.find("face_model_68.dat"), std::string::npos) << log;
        EXPECT_EQ(r.output.find("face_model_68.dat"), std::string::npos) << r.output;
        // The decoder's warning is the codec library's, for the log file alone.
        EXPECT_EQ(r.output.find("Unknown field with tag 50341"), std::string::npos) << r.output;
        if (c.quiet) {
            EXPECT_EQ(r.output, "");
        } else {
            EXPECT_NE(r.output.find("testcam 9\n"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("] done\n"), std::string::npos) << r.output;
        }
    }
}

namespace {

std::string bytesOf(const fs::path& p) { return readText(p); }

// A 64x48 picture in the format the name's extension says.
void writePicture(const fs::path& path) {
    Magick::Image image(Magick::Geometry(64, 48), Magick::Color("rgb(40,120,200)"));
    image.write(path.string());
}

// The JPEG at source with the frame header's size set to width x height.
void writeJpegClaimingSize(const fs::path& source, const fs::path& target, int width, int height) {
    writeText(target, test::withClaimedJpegSize(bytesOf(source), width, height));
}

bool hasTemporaryFile(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".vusk-") != std::string::npos) return true;
    return false;
}

}  // namespace

// Every failure is one line on standard error naming the real cause, nothing
// on standard output, and nothing left in OUTPUT's folder.
TEST_F(CliOutputTest, FailuresAreOneLineNamingTheCauseAndLeaveNothing) {
    const test::TempDir out;
    writePicture(dir / "whole.png");
    const std::string png = bytesOf(dir / "whole.png");
    writeText(dir / "cut.png", png.substr(0, png.size() / 2));
    // A text chunk in place of the end chunk whose length field claims 1.3 GB.
    writeText(dir / "claims.png", png.substr(0, png.rfind("IEND") - 4) + std::string("\x4f\x00\x00\x25tEXtdate", 12));
    writeJpegClaimingSize(input, dir / "huge.jpg", 60000, 60000);
    // A TIFF whose strip runs past the end, which the metadata library warns about too.
    writeTiffWithModelAndUnknownTag(dir / "scan.tif", "TestCam 9");
    const std::string tiff = bytesOf(dir / "scan.tif");
    writeText(dir / "cut.tif", tiff.substr(0, tiff.size() - 6));
    fs::create_directory(dir / "folder.jpg");
    fs::create_directory(dir / "looks.qovra");
    const std::string in = test::quoted(input) + " ";
    const std::string o = test::quoted((out / "o.jpg").string());
    const auto at = [&](const char* name) { return (dir / name).string(); };
    struct Case {
        std::string args;
        int exit;
        std::string line;  // the start of the one line on standard error
    };
    const Case cases[] = {
        {test::quoted(at("cut.png")) + " " + o, 2, "vusk: cannot open " + at("cut.png") + ": damaged: "},
        {test::quoted(at("cut.tif")) + " " + o, 2, "vusk: cannot open " + at("cut.tif") + ": damaged: "},
        {test::quoted(at("claims.png")) + " " + o, 2,
         "vusk: cannot open " + at("claims.png") + ": damaged: a chunk runs past the end of the file\n"},
        {test::quoted(at("huge.jpg")) + " " + o, 2,
         "vusk: cannot open " + at("huge.jpg") + ": too large (60000 × 60000)\n"},
        {test::quoted(at("folder.jpg")) + " " + o, 2, "vusk: cannot open " + at("folder.jpg") + ": is a directory\n"},
        {"--preset " + test::quoted(at("looks.qovra")) + " " + in + o, 2,
         "vusk: cannot use preset " + at("looks.qovra") + ": is a directory\n"},
        // Options are checked before any work: the input here is a folder,
        // which the reader would refuse, but the option is named first.
        {"--quality 4294967346 " + test::quoted(at("folder.jpg")) + " " + o, 2,
         "vusk: --quality must be from 1 to 100, not 4294967346\n"},
        {"--quality -1 " + in + o, 2, "vusk: --quality must be from 1 to 100, not -1\n"},
        {"--bits 16 " + in + o, 2, "vusk: --bits 16 needs a .tif or .png OUTPUT (JPEG holds 8 bits)\n"},
        {"--bits 4294967304 " + in + o, 2, "vusk: --bits must be 8 or 16, not '4294967304'\n"},
        {"--hdr --deghost -5 " + in + in + o, 2, "vusk: --deghost must be from 0 to 10, not -5\n"},
        {"--hdr --deghost 1000000 " + in + in + o, 2, "vusk: --deghost must be from 0 to 10, not 1000000\n"},
        {"--effect VUSKExposureEffect:Exposure=500 " + test::quoted(at("folder.jpg")) + " " + o, 2,
         "vusk: parameter Exposure of VUSKExposureEffect must lie in [-100, 100], not 500\n"},
        {"--effect VUSKExposureEffect:Brightness=3 " + test::quoted(at("folder.jpg")) + " " + o, 2,
         "vusk: effect VUSKExposureEffect has no parameter 'Brightness'\n"},
        {"--frobnicate " + in + o, 2, "vusk: unknown option --frobnicate\n"},
    };
    for (const Case& c : cases) {
        for (const bool quiet : {true, false}) {
            const auto r = test::runCliStreams((quiet ? "--quiet " : "") + folders() + c.args);
            EXPECT_EQ(r.exitCode, c.exit) << c.args << "\n" << r.standardError;
            EXPECT_EQ(r.standardOutput, "") << c.args;
            // Quiet, the line is all there is; otherwise it is the last one,
            // after the progress and the library's own lines, and said once.
            const std::string& err = r.standardError;
            const std::size_t end = err.size() < 2 ? std::string::npos : err.rfind('\n', err.size() - 2);
            const std::string last = end == std::string::npos ? err : err.substr(end + 1);
            EXPECT_EQ(last.rfind(c.line, 0), 0u) << c.args << "\n" << err;
            EXPECT_EQ(err.find(c.line), err.rfind(c.line)) << "said twice: " << err;
            if (quiet) {
                EXPECT_EQ(lineCount(err), 1u) << c.args << "\n" << err;
            }
            EXPECT_EQ(err.find("vusk::"), std::string::npos) << "a C++ signature: " << err;
            EXPECT_TRUE(fs::is_empty(out.path())) << c.args;
        }
    }
}

// An output folder nobody may write to is found before the input is opened.
TEST_F(CliOutputTest, AnOutputFolderThatCannotBeWrittenIsFoundBeforeTheWork) {
    const auto r = test::runCliStreams(folders() + test::quoted(input) + " /proc/o.jpg");
    EXPECT_EQ(r.exitCode, 1) << r.standardError;
    EXPECT_EQ(r.standardOutput, "");
    // Why the folder takes no file, not the system's "No such file or directory".
    EXPECT_EQ(r.standardError,
              "vusk: cannot write to /proc: it is on the kernel's proc file system, which takes no files\n");
    EXPECT_EQ(r.standardError.find("] opening "), std::string::npos) << r.standardError;
}

// OUTPUT is a name, not a pattern; "--" ends the options, so a file may
// start with '-'.
TEST_F(CliOutputTest, OutputNamesAreTakenLiterally) {
    const test::TempDir out;
    fs::copy_file(input, out / "-in.jpg");
    struct Case {
        std::string args;
        const char* written;
        const char* coder;
    };
    const Case cases[] = {
        {test::quoted(input) + " " + test::quoted((out / "o%d.jpg").string()), "o%d.jpg", "JPEG"},
        {test::quoted(input) + " " + test::quoted((out / "x%03d.png").string()), "x%03d.png", "PNG"},
        {test::quoted(input) + " " + test::quoted((out / "s[1].tif").string()), "s[1].tif", "TIFF"},
        {"-- " + test::quoted((out / "-in.jpg").string()) + " " + test::quoted((out / "-o.jpg").string()), "-o.jpg",
         "JPEG"},
    };
    for (const Case& c : cases) {
        const auto r = test::runCliStreams("--quiet " + folders() + c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args << "\n" << r.standardError;
        EXPECT_EQ(r.standardError, "") << c.args;
        EXPECT_EQ(r.standardOutput, "") << c.args;
        EXPECT_EQ(ping(out / c.written).coder, c.coder) << c.args;
        EXPECT_FALSE(hasTemporaryFile(out.path())) << c.args;
        fs::remove(out / c.written);
    }
    EXPECT_EQ(namesIn(out.path()), std::set<std::string>{"-in.jpg"});
}

// A settings file that cannot be used is said once and the run goes on with
// the defaults; a debug overlay switched on there is said too.
TEST_F(CliOutputTest, SettingsThatCannotBeUsedAreNamedOnce) {
    const fs::path file = settings / "settings.json";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string line;  // empty: the run says nothing
    };
    const std::string notUsed = "vusk: warning: settings file " + file.string() + " was not used (";
    const Case cases[] = {
        {"valid", [&] { writeText(file, "{\"log_level\": \"4\"}"); }, ""},
        {"absent", [&] { fs::remove(file); }, ""},
        {"corrupt", [&] { writeText(file, "{\"log_level\": 4,"); }, notUsed},
        {"a directory", [&] { fs::create_directory(file); },
         notUsed + "it is a directory); the run goes on with the defaults\n"},
        {"oversized",
         [&] {
             std::string big = "{\"a\": [";
             while (big.size() < (std::size_t{5} << 20)) big += "1,2,3,4,5,6,7,8,9,";
             writeText(file, big + "0]}");
         },
         notUsed + "it is larger than 4 MB); the run goes on with the defaults\n"},
        // Reports no size and never ends: what is read is bounded.
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", file); },
         notUsed + "it is larger than 4 MB); the run goes on with the defaults\n"},
        {"debug overlay", [&] { writeText(file, "{\"DebugDrawer\": {\"enable\": \"true\"}}"); },
         "vusk: warning: DebugDrawer.enable in " + file.string() + " is on: debug text is drawn into the output\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(file);
        c.make();
        const fs::path out = dir / "o.jpg";
        fs::remove(out);
        const auto r =
            test::runCliStreams("--quiet " + folders() + test::quoted(input) + " " + test::quoted(out.string()));
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.standardError;
        EXPECT_EQ(r.standardOutput, "") << c.name;
        if (c.line.empty())
            EXPECT_EQ(r.standardError, "") << c.name;
        else {
            EXPECT_EQ(r.standardError.rfind(c.line, 0), 0u) << c.name << "\n" << r.standardError;
            EXPECT_EQ(lineCount(r.standardError), 1u) << c.name << "\n" << r.standardError;
        }
        EXPECT_EQ(ping(out).coder, "JPEG") << c.name;
    }
    fs::remove_all(file);
}

// SIGINT, SIGTERM and SIGHUP during the write remove the temporary file, and
// the run ends by that signal.
TEST_F(CliOutputTest, ASignalDuringTheWriteLeavesNoTemporaryFile) {
    const test::TempDir out;
    const std::string large = (dir / "large.jpg").string();
    test::writeSolidJpeg(large, 6000, 4000);
    struct Case {
        int signal;
    };
    for (const Case c : {Case{SIGTERM}, Case{SIGINT}, Case{SIGHUP}}) {
        const std::string target = (out / "o.tif").string();
        const pid_t pid = test::startCliSilently({"--quiet", "--bits", "16", "--settings", settings.path().string(),
                                                  "--resources", resources.path().string(), large, target});
        ASSERT_GE(pid, 0);
        // The temporary file exists from the start; it grows once the write begins.
        EXPECT_TRUE(test::waitForTemporaryWrite(out.path(), std::chrono::milliseconds(10)))
            << "signal " << c.signal << ": the write was not seen";
        ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << "signal " << c.signal << ", status " << status;
        EXPECT_TRUE(fs::is_empty(out.path())) << "signal " << c.signal;
    }
}

// A run killed by SIGKILL cannot clean up: the next run into the folder
// removes this command's temporary files that are old and held by no run.
TEST_F(CliOutputTest, TheNextRunRemovesTemporaryFilesOfKilledRuns) {
    const test::TempDir out;
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct Case {
        const char* name;
        bool old, held, removed;
    };
    const Case cases[] = {
        {".o.vusk-Ab12Cd.jpg", true, false, true},   {".photo.vusk-x9Y8z7.tif", true, false, true},
        {".o.vusk-Qw34Er.jpg", false, false, false},  // may be a run that just began
        {".o.vusk-Zx56Cv.jpg", true, true, false},    // a run that still lives
        {".notes.vusk.txt", true, false, false},      // not a name this command makes
        {"o.jpg.vusk-Ab12Cd", true, false, false},
    };
    std::vector<int> held;
    for (const Case& c : cases) {
        writeText(out / c.name, "partial");
        if (c.old) fs::last_write_time(out / c.name, hourAgo);
        if (c.held) {
            const int fd = ::open((out / c.name).c_str(), O_RDONLY);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        }
    }
    const auto r = test::runCliStreams("--quiet " + folders() + test::quoted(input) + " " +
                                       test::quoted((out / "new.jpg").string()));
    EXPECT_EQ(r.exitCode, 0) << r.standardError;
    EXPECT_EQ(r.standardError, "");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(out / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(out / "new.jpg"));
    for (const int fd : held) ::close(fd);
}

// Runs sharing one settings folder take turns to rotate the log: every run's
// lines survive in the log or a backup copy, every rotation keeps its copy,
// and none of them says a word about it.
TEST_F(CliOutputTest, RunsSharingASettingsFolderKeepEveryLogLine) {
    constexpr int kRuns = 8;
    std::vector<std::string> commands;
    for (int i = 0; i < kRuns; ++i) {
        const fs::path tiff = dir / ("scan" + std::to_string(i) + ".tif");
        writeTiffWithModelAndUnknownTag(tiff, "Shared Cam " + std::to_string(i));
        commands.push_back(test::quoted(VUSK_CLI_PATH) + " --quiet " + folders() + test::quoted(tiff.string()) + " " +
                           test::quoted((dir / ("o" + std::to_string(i) + ".jpg")).string()) + " > " +
                           test::quoted((dir / ("run" + std::to_string(i) + ".txt")).string()) + " 2>&1");
    }
    std::string all;
    for (const std::string& command : commands) all += command + " & ";
    ASSERT_EQ(std::system((all + "wait").c_str()), 0);

    std::string logs = readText(logFile());
    std::size_t backups = 0;
    for (const auto& e : fs::directory_iterator(settings / "Logs" / "vusk_bkup")) {
        logs += readText(e.path());
        ++backups;
    }
    EXPECT_EQ(backups, static_cast<std::size_t>(kRuns - 1));
    for (int i = 0; i < kRuns; ++i) {
        const std::string model = "] shared cam " + std::to_string(i) + "\n";
        EXPECT_NE(logs.find(model), std::string::npos) << model << logs;
        EXPECT_EQ(readText(dir / ("run" + std::to_string(i) + ".txt")), "") << "run " << i;
        EXPECT_EQ(ping(dir / ("o" + std::to_string(i) + ".jpg")).coder, "JPEG") << "run " << i;
    }
}
