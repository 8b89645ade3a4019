// The safe write: an output is replaced only by a complete file that opens
// again at the size written; a failed write leaves the old file and no
// temporary file.
#include <gtest/gtest.h>
#include <Magick++.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/TestUtil.h"
#include "io/JpegFixtures.h"
#include "io/ImageMagickReader.h"
#include "io/SafeOutput.h"

using namespace vusk;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<ImageDataRGBf> gradient(int w, int h, ImageDataColorProfileType profile = TOLVA_RGB) {
    auto img = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, profile);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->at(x, y) = {x / float(w), y / float(h), 0.5f};
    return img;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

mode_t permissions(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct Pinged {
    std::string coder;
    std::size_t width = 0, height = 0;
};

Pinged ping(const fs::path& p) {
    Magick::Image image;
    try {
        image.ping(p.string());
    } catch (const std::exception&) {
        return {};
    }
    return {image.magick(), image.columns(), image.rows()};
}

// Writes beyond `bytes` fail with EFBIG (SIGXFSZ ignored) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace

// The option replaces the output by renaming a complete file over it: a
// hard link to the old file keeps the old bytes, a symbolic link stays a link
// to the replaced file, the mode the output had is kept, and nothing else is
// left in the folder.
TEST(SafeOutputTest, TheOptionReplacesTheOutputByRenamingACompleteFile) {
    struct Case {
        const char* name;
        int format;
        int bitDepth;
        float rotation;
        bool throughLink;
        const char* coder;
        std::size_t width, height;
    };
    const Case cases[] = {
        {"out.jpg", 1, 8, 0.0f, false, "JPEG", 24, 16},   // the banded JPEG encoder
        {"out.tif", 7, 16, 0.0f, false, "TIFF", 24, 16},  // the codec library's writer
        {"out.png", 0, 8, 90.0f, false, "PNG", 16, 24},   // a quarter turn swaps the checked size
        {"linked.jpg", 1, 8, 0.0f, true, "JPEG", 24, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path real = dir / c.name;
        const fs::path output = c.throughLink ? dir / "link.jpg" : real;
        { std::ofstream(real) << "the previous result"; }
        fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        fs::create_hard_link(real, dir / "kept");
        if (c.throughLink) fs::create_symlink(real, output);
        const auto before = namesIn(dir.path());

        auto params = std::make_shared<ExportParameters>();
        params->path = output.string();
        params->format = c.format;
        params->bitDepth = c.bitDepth;
        params->quality = 90;
        params->colorProfile = SRGB;
        params->rotation = c.rotation;
        params->safeWrite = true;
        ASSERT_TRUE(ImageMagickReader::writeImageToFile(gradient(24, 16), params));

        EXPECT_EQ(readText(dir / "kept"), "the previous result") << "written in place";
        const Pinged written = ping(real);
        EXPECT_EQ(written.coder, c.coder);
        EXPECT_EQ(written.width, c.width);
        EXPECT_EQ(written.height, c.height);
        EXPECT_EQ(permissions(real), 0640u);
        EXPECT_EQ(fs::is_symlink(output), c.throughLink);
        EXPECT_EQ(namesIn(dir.path()), before);
    }
}

// A link that names no file yet is followed as a live one is: the write
// makes the file it names and the link stays a link. A loop of links is the
// path itself.
TEST(SafeOutputTest, ADanglingLinkIsWrittenThrough) {
    test::TempDir dir;
    fs::create_directory(dir / "results");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it names
        std::string output, written;
    };
    const Case cases[] = {
        {"relative", {{"out.jpg", "results/new.jpg"}}, "out.jpg", "results/new.jpg"},
        {"absolute", {{"abs.jpg", (dir / "results" / "abs-new.jpg").string()}}, "abs.jpg", "results/abs-new.jpg"},
        {"a chain",
         {{"first.jpg", "second.jpg"}, {"second.jpg", "results/chained.jpg"}},
         "first.jpg",
         "results/chained.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [link, names] : c.links) fs::create_symlink(names, dir / link);
        const fs::path output = dir / c.output;
        EXPECT_EQ(fs::path(safeOutputTarget(output.string())), fs::weakly_canonical(dir / c.written));
        auto params = std::make_shared<ExportParameters>();
        params->path = output.string();
        params->format = 1;
        params->bitDepth = 8;
        params->quality = 90;
        params->colorProfile = SRGB;
        params->safeWrite = true;
        ASSERT_TRUE(ImageMagickReader::writeImageToFile(gradient(24, 16), params));
        EXPECT_TRUE(fs::is_symlink(output));
        EXPECT_EQ(ping(dir / c.written).width, 24u);
    }
    fs::create_symlink("loop-b.jpg", dir / "loop-a.jpg");
    fs::create_symlink("loop-a.jpg", dir / "loop-b.jpg");
    EXPECT_EQ(safeOutputTarget((dir / "loop-a.jpg").string()), (dir / "loop-a.jpg").string());
}

// A write that fails, by the writer's answer or its exception, leaves the
// old output as it was and no temporary file; an exception never names the
// temporary file.
TEST(SafeOutputTest, AFailedWriteLeavesTheOldOutputAndNoTemporaryFile) {
    struct Case {
        const char* what;
        std::shared_ptr<ImageDataRGBf> image;
        ImageDataColorProfileType profile;
        rlim_t sizeLimit;  // 0: none
        bool throws;
    };
    const Case cases[] = {
        {"a picture the export cannot convert", gradient(8, 8, MASK_DATA), SRGB, 0, false},
        {"an output profile the library lacks", gradient(8, 8), static_cast<ImageDataColorProfileType>(99), 0, false},
        {"a disk that fills midway", gradient(256, 256), SRGB, 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool existing : {true, false}) {
            test::TempDir dir;
            const fs::path output = dir / "precious.tif";
            if (existing) std::ofstream(output) << "the previous result";
            const auto before = namesIn(dir.path());
            auto params = std::make_shared<ExportParameters>();
            params->path = output.string();
            params->colorProfile = c.profile;
            params->safeWrite = true;
            bool written = true;
            std::string message;
            test::captureStderr([&] {
                std::optional<FileSizeLimit> limit;
                if (c.sizeLimit > 0) limit.emplace(c.sizeLimit);
                try {
                    written = ImageMagickReader::writeImageToFile(c.image, params);
                } catch (const std::exception& e) {
                    written = false;
                    message = e.what();
                }
            });
            EXPECT_FALSE(written);
            EXPECT_EQ(!message.empty(), c.throws) << message;
            EXPECT_EQ(message.find(".vusk-"), std::string::npos) << message;
            EXPECT_EQ(namesIn(dir.path()), before);
            if (existing) {
                EXPECT_EQ(readText(output), "the previous result");
            }
        }
    }
}

// A file the writer made but that does not open again at the size written
// does not replace the output; the object says why.
TEST(SafeOutputTest, AFileThatDoesNotReadBackIsReported) {
    struct Case {
        const char* name;  // the extension picks a coder that writes but cannot be read back as written
        const char* reason;
    };
    const Case cases[] = {
        {"out.info", "does not open again"},
        {"out.null", "does not open again as a 12 x 10 picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path output = dir / c.name;
        std::ofstream(output) << "the previous result";
        ExportParameters params;
        params.colorProfile = SRGB;
        {
            SafeOutput out(output.string());
            EXPECT_FALSE(out.write(gradient(12, 10), params));
            EXPECT_NE(out.failureReason().find(c.reason), std::string::npos) << out.failureReason();
            EXPECT_FALSE(out.temporaryPath().empty());
        }
        EXPECT_EQ(readText(output), "the previous result");
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{c.name});

        // The option answers false and leaves the same.
        auto option = std::make_shared<ExportParameters>(params);
        option->path = output.string();
        option->safeWrite = true;
        EXPECT_FALSE(ImageMagickReader::writeImageToFile(gradient(12, 10), option));
        EXPECT_EQ(readText(output), "the previous result");
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{c.name});
    }
}

// A writer of the caller's own fills the temporary file and says the size it
// wrote: a write that wrote nothing or wrote another size leaves the old
// output and the temporary file for the next attempt, which replaces it.
TEST(SafeOutputTest, ACallersWriterIsCheckedAtTheSizeItReports) {
    test::TempDir dir;
    const fs::path output = dir / "out.png";
    std::ofstream(output) << "the previous result";
    ExportParameters params;
    params.colorProfile = SRGB;
    params.format = 0;
    params.bitDepth = 8;
    const auto exportTo = [&](const std::string& path, std::optional<_Size<int>> reported) {
        auto into = std::make_shared<ExportParameters>(params);
        into->path = path;
        return ImageMagickReader::writeImageToFile(gradient(12, 10), into) ? reported : std::nullopt;
    };
    SafeOutput out(output.string());
    struct Case {
        const char* what;
        std::function<std::optional<_Size<int>>(const std::string&)> writer;
        const char* reason;
    };
    const Case refused[] = {
        {"wrote nothing", [](const std::string&) { return std::optional<_Size<int>>(); }, "the writer failed"},
        {"another size",
         [&](const std::string& p) {
             return exportTo(p, _Size<int>{10, 12});
         },
         "does not open again as a 10 x 12 picture"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(out.write(c.writer));
        EXPECT_NE(out.failureReason().find(c.reason), std::string::npos) << out.failureReason();
        EXPECT_EQ(readText(output), "the previous result");
        EXPECT_TRUE(fs::exists(out.temporaryPath()));
    }
    EXPECT_TRUE(out.write([&](const std::string& p) { return exportTo(p, _Size<int>{12, 10}); }));
    EXPECT_TRUE(out.temporaryPath().empty());
    const Pinged written = ping(output);
    EXPECT_EQ(written.width, 12u);
    EXPECT_EQ(written.height, 10u);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.png"});
}

// A JPEG is checked by its header, as any other picture: the size the writer
// reports must be the one written, and a JPEG the direct header read leaves
// (CMYK) still reads back through the codec library.
TEST(SafeOutputTest, AWrittenJpegIsCheckedAtItsHeadersSize) {
    struct Case {
        const char* what;
        test::Bytes bytes;
        _Size<int> reported;
        bool accepted;
    };
    const test::Bytes cmyk = test::encodeJpeg(test::Bytes(16 * 9 * 4, 90), 16, 9, 4, JCS_CMYK, 90, {});
    const Case cases[] = {
        {"RGB at its size", test::makeRgbJpeg(12, 10), {12, 10}, true},
        {"RGB at another size", test::makeRgbJpeg(12, 10), {10, 12}, false},
        {"CMYK at its size", cmyk, {16, 9}, true},
        {"CMYK at another size", cmyk, {9, 16}, false},
        {"no picture", test::Bytes{0xFF, 0xD8, 0xFF, 0xE0}, {12, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path output = dir / "out.jpg";
        SafeOutput out(output.string());
        EXPECT_EQ(out.write([&](const std::string& p) {
            test::writeBytes(p, c.bytes);
            return std::optional<_Size<int>>(c.reported);
        }),
                  c.accepted)
            << out.failureReason();
        EXPECT_EQ(fs::exists(output), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(test::readBytes(output), c.bytes);
        }
    }
}

// The temporary file exists, private and beside the output, from the moment
// the object is made; a folder that takes no file and a name too long for
// the system are refused before any work.
TEST(SafeOutputTest, TheTemporaryFileIsMadeAtOnceOrRefused) {
    test::TempDir dir;
    {
        SafeOutput out((dir / "a%d[1].jpg").string());
        const fs::path temporary = out.temporaryPath();
        EXPECT_EQ(temporary.parent_path(), dir.path());
        EXPECT_EQ(temporary.extension(), ".jpg");
        // The codec library's frame and selection syntax is kept out of the name.
        EXPECT_EQ(temporary.filename().string().find_first_of("%[]"), std::string::npos) << temporary;
        EXPECT_TRUE(fs::exists(temporary));
        EXPECT_EQ(permissions(temporary) & 077, 0u);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));

    EXPECT_THROW(SafeOutput((dir / "no such folder" / "o.jpg").string()), std::runtime_error);
    // The host's signal handler copies the name into a PATH_MAX buffer.
    EXPECT_THROW(SafeOutput((dir / (std::string(PATH_MAX, 'x') + ".jpg")).string()), std::length_error);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}
