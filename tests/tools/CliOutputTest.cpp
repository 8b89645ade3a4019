// What the host leaves on disk and on the terminal: outputs replaced only by
// complete writes, failures named in words with one prefix, and a quiet run
// that keeps the library's own lines in the log file.
#include <gtest/gtest.h>

#include <Magick++.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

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

std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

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
    entry(256, kShort, 1, 2);                  // width
    entry(257, kShort, 1, 2);                  // height
    entry(258, kShort, 3, bitsAt);             // 8 bits a sample
    entry(259, kShort, 1, 1);                  // no compression
    entry(262, kShort, 1, 2);                  // RGB
    entry(272, kAscii, modelBytes, modelAt);   // camera model
    entry(273, kLong, 1, pixelsAt);            // the one strip
    entry(277, kShort, 1, 3);                  // samples a pixel
    entry(278, kShort, 1, 2);                  // rows a strip
    entry(279, kLong, 1, 12);                  // strip bytes
    entry(50341, kUndefined, 4, 0x64636261);   // "abcd", unknown to the decoder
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
        const test::RunResult r = runCli("--quiet " + folders() + test::quoted(input) + " " + test::quoted(out.string()));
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
    const test::RunResult r =
        runCli("--quiet " + folders() + test::quoted(input) + " " + test::quoted(out.string()), "trap '' XFSZ; ulimit -f 2; ");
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
    const test::RunResult missing = runCli(folders() + test::quoted(input) + " " + test::quoted((dir / "no" / "o.jpg").string()));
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
    const test::RunResult r =
        runCli("--quiet " + folders() + "--effect VUSKExposureEffect:Exposure=40 " + test::quoted(input) + " " + test::quoted(input));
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
        {"empty.jpg", "cannot read file"},
        {"notes.jpg", "cannot read file"},
        {"folder.jpg", "cannot read file"},
        {"photo.cr2", "unsupported file format"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        const auto before = namesIn(dir.path());
        const test::RunResult r = runCli("--quiet " + folders() + test::quoted(path) + " " + test::quoted((dir / "o.jpg").string()));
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
        const test::RunResult r = runCli((c.quiet ? "--quiet " : "") + args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string log = readText(logFile());
        for (const char* line : {"Unknown field with tag 50341", "] testcam 9\n"})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // The missing optional model is a warning, which the default log level
        // keeps out of the file; it is never a line of the terminal.
        EXPECT_EQ(log.find("face_model_68.dat"), std::string::npos) << log;
        EXPECT_EQ(r.output.find("face_model_68.dat"), std::string::npos) << r.output;
        if (c.quiet) {
            EXPECT_EQ(r.output, "");
        } else {
            EXPECT_NE(r.output.find("Unknown field with tag 50341"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("testcam 9\n"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("] done\n"), std::string::npos) << r.output;
        }
    }
}
