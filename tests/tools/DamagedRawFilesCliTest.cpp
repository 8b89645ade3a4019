// Damaged raw files and camera profiles, a few hundred bytes each, through
// the readers and the `vusk` command: a DNG whose image has no rows is bad
// input, a profile whose forward matrix sends camera white to black counts as
// no profile (the DNG then develops without it), and a damaged ".dcp" file
// does not load.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "formats/TiffWriter.h"
#include "profiles/DCPData.h"
#include "profiles/DngCameraProfile.h"
#include "profiles/DngTags.h"
#include "raw/DngImageRead.h"
#include "raw/DngNegative.h"
#include "tools/CliRun.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Its first row sums to 0: camera white has no X.
const std::array<double, 9> kBlackRowForward{1.0, -1.0, 0.0, 0.25, 0.7, 0.05, 0.05, 0.1, 0.7};
const std::array<double, 9> kForward{0.6, 0.3, 0.1, 0.25, 0.7, 0.05, 0.05, 0.1, 0.7};

Bytes dngWith(const std::function<void(test::DngOptions&)>& change) {
    ImageDataRGBf picture({32, 24}, SRGB);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) picture.at(x, y) = {0.1f + 0.02f * x, 0.3f, 0.1f + 0.03f * y};
    test::DngOptions options;
    options.forwardMatrix = kForward;
    change(options);
    return test::dngBytes(picture, options);
}

// A camera-profile file: D65 colour matrix and the given forward matrix.
Bytes dcpWith(const std::array<double, 9>& forward) {
    TiffWriter writer(TiffWriter::kCameraProfileMagic);
    TiffWriter::Directory& d = writer.addDirectory();
    d.setShort(dng_tag::kCalibrationIlluminant1, 21);
    d.setSRationals(dng_tag::kColorMatrix1, {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560,
                                             0.0556434, -0.2040259, 1.0572252});
    d.setSRationals(dng_tag::kForwardMatrix1, std::vector<double>(forward.begin(), forward.end()));
    return writer.toBytes();
}

void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

enum class Expect {
    BadInput,            // the readers refuse it; `vusk` exits 2 and writes nothing
    DevelopsUnprofiled,  // the DNG's profile is absent; `vusk` develops it
    ProfileRefused,      // DCPData::loadProfile answers false
    ProfileLoads,
};

}  // namespace

TEST(DamagedRawFilesCliTest, EachDamagedTagGetsTheReadersOwnAnswer) {
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        Expect expect;
    };
    const Bytes goodDcp = dcpWith(kForward);
    const std::vector<Case> cases = {
        {"strips with ImageLength 0", "rows.dng", dngWith([](auto& o) {
             o.cropMargin = 1;  // a default crop of its own, not taken from the image's size
             o.replacedRawTags[257] = {0};
         }),
         Expect::BadInput},
        {"forward matrix row summing to 0", "forward.dng", dngWith([](auto& o) { o.forwardMatrix = kBlackRowForward; }),
         Expect::DevelopsUnprofiled},
        {"forward matrix row summing to 0", "forward.dcp", dcpWith(kBlackRowForward), Expect::ProfileRefused},
        {"cut to 10 bytes", "short.dcp", Bytes(goodDcp.begin(), goodDcp.begin() + 10), Expect::ProfileRefused},
        {"whole profile", "good.dcp", goodDcp, Expect::ProfileLoads},
    };
    test::TempDir dir;
    fs::create_directory(dir / "settings");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.file + ")");
        const fs::path input = dir / c.file;
        write(input, c.bytes);
        if (c.expect == Expect::ProfileRefused || c.expect == Expect::ProfileLoads) {
            DCPData::profile_t profile;
            profile.temperature1 = 1234.0;
            const bool loaded = DCPData::loadProfile(profile, input.string());
            EXPECT_EQ(loaded, c.expect == Expect::ProfileLoads);
            if (!loaded) {
                EXPECT_EQ(profile.temperature1, 1234.0) << "a refused file leaves the record";
            }
            continue;
        }

        if (c.expect == Expect::DevelopsUnprofiled) {
            const std::unique_ptr<DngNegative> negative = openDngNegative(input.string());
            ASSERT_TRUE(negative);
            EXPECT_FALSE(negative->profile);
            EXPECT_FALSE(readDngCameraProfile(input.string()));
        } else {
            std::shared_ptr<ImageDataRGBf> image;
            ImageReaderErrorCode code{};
            test::captureStderr([&] { std::tie(code, image, std::ignore) = dngImageRead(input.string()); });
            EXPECT_EQ(code, READ_FAILED);
            EXPECT_FALSE(image);
        }

        const fs::path output = dir / (std::string(c.file) + ".jpg");
        const test::RunResult r = test::runCli("--quiet --settings " + test::quoted((dir / "settings").string()) + " " +
                                               test::quoted(input.string()) + " " + test::quoted(output.string()));
        if (c.expect == Expect::BadInput) {
            EXPECT_EQ(r.exitCode, 2) << r.output;
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
            EXPECT_FALSE(fs::exists(output));
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_TRUE(fs::exists(output));
        }
    }
}
