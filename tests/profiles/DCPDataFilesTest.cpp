/*
 * Builds profile files byte by byte, in plain chunk form and in packed form, and checks what
 * loading, saving and unpacking make of them. ChunkFile assembles the plain bytes, packedFile puts
 * a compressed stream behind their length, and writeBytes places them in a temporary folder, where
 * loadProfile picks the reader by the file name. Damaged input has to be refused with the record
 * unchanged. Saving goes the other way: saveProfile writes a .ydcp file and a packed copy named by
 * a hash of the camera name, and both have to load back to the same values.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/TestUtil.h"
#include "core/FileUtils.h"
#include "formats/TiffReader.h"
#include "profiles/DCPData.h"
#include "profiles/DCPDataFiles.h"
#include "profiles/NameHash.h"
#include "profiles/ProfilePacker.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

// Chunk files assembled byte by byte.
class ChunkFile {
public:
    // The header takes eight bytes, so the first chunk starts at offset 8 and, after a four-byte
    // end offset and a one-byte id, its payload starts at 13.
    ChunkFile() {
        bytes_ = {'P', 'C', 'D', 'Y'};
        put<std::uint32_t>(1);
    }
    // The type of the argument decides how many bytes are added: 1.0 adds eight and 1.0f four.
    // Cases below rely on this, so a literal must keep its suffix or cast.
    template <typename T>
    ChunkFile& put(T v) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        bytes_.insert(bytes_.end(), p, p + sizeof v);
        return *this;
    }
    // Opens a chunk; close() writes its end offset.
    ChunkFile& open(std::uint8_t id) {
        start_ = bytes_.size();
        put<std::uint32_t>(0).put(id);
        return *this;
    }
    ChunkFile& close() { return closeAt(static_cast<std::uint32_t>(bytes_.size())); }
    // Takes any value, so that damaged files can be made too. A correct end offset counts from the
    // start of the file: a first chunk with one float starts at 8 and ends at 8 + 4 + 1 + 4 = 17.
    ChunkFile& closeAt(std::uint32_t end) {
        // The field can lie at any alignment, since chunks have odd lengths, so it is copied as
        // bytes.
        std::memcpy(bytes_.data() + start_, &end, 4);
        return *this;
    }
    // Columns go before rows, and the entries follow row by row, each one greater than the last.
    // With 3, 3 and 1.0 they run from 1 to 9, which puts 8 at [2][1].
    ChunkFile& matrix(std::uint8_t id, std::uint32_t cols, std::uint32_t rows, double first) {
        open(id).put(cols).put(rows);
        for (std::uint32_t i = 0; i < cols * rows; ++i) put(first + i);
        return close();
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    // Where the open chunk begins, which is also where its end offset is patched in. There is one
    // such place, so a chunk must be closed before the next is opened.
    std::size_t start_ = 0;
};

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a test loads it.
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    ByteStream s;
    EXPECT_TRUE(readWholeFile(s, path.string()));
    return {s.data(), s.data() + s.length};
}

// Puts the unpacked length, four bytes with the lowest first, in front of the packed stream. The
// unpacker learns the size of its output from there.
std::vector<std::uint8_t> packedFile(const std::vector<std::uint8_t>& chunkFile) {
    ByteStream in(chunkFile.data(), chunkFile.size());
    ByteStream packed;
    LzPacker packer(3);
    packer.quiet = true;
    packer.pack(in, packed);
    ByteStream file;
    file.writeU32(static_cast<std::uint32_t>(chunkFile.size()));
    file.writeBytes(packed.data(), packed.length);
    return {file.data(), file.data() + file.length};
}

bool sameMatrix(const dng_matrix& a, const dng_matrix& b) { return a == b; }

}  // namespace

// Each case is loaded in plain form and again in packed form, and the same check runs on both.
// forwardMatrix1 is preset to the identity, so a check can tell a field left alone from one that
// was cleared.
TEST(DCPDataFilesTest, ChunkFileContents) {
    test::TempDir dir;
    dng_matrix seeded = dng_matrix::identity(3);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::function<void(const DCPData::profile_t&)> check;
    };
    const Case cases[] = {
        {"only the baseline exposure offset", ChunkFile().open(19).put(0.5f).close().bytes(),
         [](const DCPData::profile_t& p) {
             // One chunk is enough for a valid file. What it does not mention stays empty, apart
             // from the two curves, which a loaded record has anyway, and temperature1, which
             // reads 5000.
             EXPECT_FLOAT_EQ(p.baselineExposureOffset, 0.5f);
             EXPECT_TRUE(p.toneCurve);
             EXPECT_TRUE(p.srgbTransferCurve);
             EXPECT_FALSE(p.hueSatMap1 || p.hueSatMap2 || p.lookTable);
             EXPECT_TRUE(p.colorMatrix1.isEmpty() && p.colorMatrix2.isEmpty());
             EXPECT_EQ(p.temperature1, 5000.0);
             EXPECT_EQ(p.temperature2, 0.0);
             EXPECT_FALSE(p.fromDngProfile);
         }},
        {"an unknown chunk is skipped",
         ChunkFile().open(42).put(std::uint64_t{7}).put(std::uint16_t{9}).close().open(10).put(2856.0).close().bytes(),
         [](const DCPData::profile_t& p) { EXPECT_EQ(p.temperature1, 2856.0); }},
        {"a chunk whose payload ends early is skipped by its end offset",
         ChunkFile().open(11).put(6500.0).put(std::uint32_t{0}).close().open(18).put(std::uint8_t{1}).close().bytes(),
         [](const DCPData::profile_t& p) {
             // The four bytes after the double are passed over, because the next chunk is found by
             // the end offset and not by where reading stopped. Chunk 18 is therefore still seen
             // and sets the flag.
             EXPECT_EQ(p.temperature2, 6500.0);
             EXPECT_TRUE(p.hasColorMatrix2);
         }},
        {"3 x 3 and 0 x 0 matrices", ChunkFile().matrix(12, 3, 3, 1.0).matrix(14, 0, 0, 0.0).bytes(),
         [&](const DCPData::profile_t& p) {
             ASSERT_EQ(p.colorMatrix1.rows(), 3u);
             EXPECT_EQ(p.colorMatrix1[2][1], 8.0);
             EXPECT_TRUE(sameMatrix(p.forwardMatrix1, seeded)) << "a 0 x 0 matrix leaves the field as it was";
         }},
        {"a 3 x 4 matrix", ChunkFile().matrix(16, 3, 4, 0.5).bytes(),
         [](const DCPData::profile_t& p) {
             // The file gives 3 columns and then 4 rows. The last of the twelve entries is 0.5 +
             // 11 = 11.5.
             EXPECT_EQ(p.reductionMatrix1.rows(), 4u);
             EXPECT_EQ(p.reductionMatrix1.cols(), 3u);
             EXPECT_EQ(p.reductionMatrix1[3][2], 11.5);
         }},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "case.ydcp";
        writeBytes(path, c.bytes);
        DCPData::profile_t p;
        p.forwardMatrix1 = seeded;
        ASSERT_TRUE(DCPData::loadProfile(p, path.string())) << c.what;
        c.check(p);
        // The packed form reads the same.
        const fs::path packed = dir / "case.fpycp";
        writeBytes(packed, packedFile(c.bytes));
        DCPData::profile_t q;
        q.forwardMatrix1 = seeded;
        ASSERT_TRUE(DCPData::loadProfile(q, packed.string())) << c.what << " packed";
        c.check(q);
    }
}

// Loading has to be all or nothing: on failure the preset temperature1 is still there and no
// default tone curve has been filled in.
TEST(DCPDataFilesTest, DamagedFilesAreRefusedAndLeaveTheRecord) {
    test::TempDir dir;
    const std::vector<std::uint8_t> good = ChunkFile().open(10).put(3000.0).close().open(19).put(0.25f).close().bytes();
    // Samples right after the presence byte, as a reader without the count
    // would take them.
    ChunkFile curveWithoutCount;
    // The first 0.0f, four zero bytes, lands where the sample count belongs.
    curveWithoutCount.open(6).put(std::uint8_t{1});
    for (int i = 0; i < 16384; ++i) curveWithoutCount.put(0.0f);
    curveWithoutCount.close();
    std::vector<std::uint8_t> truncatedPacked = packedFile(good);
    // The length at the front still states the whole chunk file, but the stream behind it stops
    // halfway.
    truncatedPacked.resize(truncatedPacked.size() / 2);
    std::vector<std::uint8_t> hugeLength = packedFile(good);
    // Byte 3 is the highest of the length, so 0x7F there states nearly 2 GiB for a chunk file of
    // 30 bytes.
    hugeLength[3] = 0x7F;
    struct Case {
        const char* what;
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // With one double, the first chunk runs from 8 to 21, so the ends 9, 0 and 1000 fall inside
    // its own header, before it and past the file. In "payload past its chunk" the chunk holds
    // four bytes where a double needs eight; the missing four exist in the file but belong to the
    // next chunk. The forward matrix counts up from -1, so its first row is -1, 0, 1, and camera
    // white (1, 1, 1) gets an X of 0.
    const Case cases[] = {
        {"wrong magic", "a.ydcp", {'Y', 'D', 'C', 'P', 1, 0, 0, 0}},
        {"empty", "a.ydcp", {}},
        {"end offset inside the header", "a.ydcp", ChunkFile().open(10).put(1.0).closeAt(9).bytes()},
        {"end offset before the chunk", "a.ydcp", ChunkFile().open(10).put(1.0).closeAt(0).bytes()},
        {"end offset past the data", "a.ydcp", ChunkFile().open(10).put(1.0).closeAt(1000).bytes()},
        {"header cut short", "a.ydcp", ChunkFile().put(std::uint16_t{17}).bytes()},
        {"payload past its chunk", "a.ydcp", ChunkFile().open(10).put(1.0f).close().open(19).put(0.5f).close().bytes()},
        {"hostile map divisions", "a.ydcp",
         ChunkFile().open(3).put(std::uint8_t{1}).put(0xFFFFFFFFu).put(0xFFFFFFFFu).put(0xFFFFFFFFu).close().bytes()},
        {"matrix larger than 4 x 4", "a.ydcp", ChunkFile().matrix(12, 5, 5, 0.0).bytes()},
        {"curve whose sample count is missing", "a.ydcp", curveWithoutCount.bytes()},
        {"packed file of 3 bytes", "a.fpycp", {1, 0, 0}},
        {"packed file cut short", "a.fpycp", truncatedPacked},
        {"packed length above 64 MiB", "a.fpycp", hugeLength},
        {"packed chunk file with a wrong magic", "a.fpycp", packedFile({'X', 'D', 'C', 'P', 1, 0, 0, 0})},
        {"forward matrix sending camera white to black", "a.ydcp", ChunkFile().matrix(14, 3, 3, -1.0).bytes()},
        {"packed length of 64 MiB over one byte", "a.fpycp", {0, 0, 0, 4, 0}},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / c.name;
        writeBytes(path, c.bytes);
        DCPData::profile_t p;
        p.temperature1 = 1234.0;
        EXPECT_FALSE(DCPData::loadProfile(p, path.string())) << c.what;
        EXPECT_EQ(p.temperature1, 1234.0) << c.what;
        EXPECT_FALSE(p.toneCurve) << c.what;
    }
    // An absent file and an empty path give false as well, not an exception.
    DCPData::profile_t p;
    EXPECT_FALSE(DCPData::loadProfile(p, (dir / "missing.fpycp").string()));
    EXPECT_FALSE(DCPData::loadProfile(p, ""));
}

// The stated length is a claim, so the output has to grow with the decoded data. Otherwise a file
// of four bytes could make the loader take 64 MiB.
TEST(DCPDataFilesTest, UnpackingTakesMemoryAsTheDataArrive) {
    const std::vector<std::uint8_t> chunk = ChunkFile().open(10).put(3000.0).close().bytes();
    const std::vector<std::uint8_t> packed = packedFile(chunk);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(unpackProfileFile(ByteStream(packed.data(), packed.size()), out));
    EXPECT_EQ(out, chunk);
    // 64 MiB stated; the stream ends after a few bits.
    for (const std::vector<std::uint8_t>& header :
         {std::vector<std::uint8_t>{0, 0, 0, 4}, std::vector<std::uint8_t>{0, 0, 0, 4, 0x00, 0xFF, 0x12}}) {
        // ru_maxrss is the peak resident size of the process, in KiB on Linux, and it does not
        // fall again. The difference is thus the growth beyond the highest peak so far.
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        EXPECT_FALSE(unpackProfileFile(ByteStream(header.data(), header.size()), out)) << header.size();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // The limit is 16 MiB, a quarter of the length stated in the header, which leaves room for
        // small allocations around the call.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << header.size() << " bytes: peak KiB grew that much";
    }
}

// Two of the four encode and decode curves are set. The others have to stay null after loading,
// and the stored samples have to reproduce the functions: 0.5 squared is 0.25, and half of 0.8 is
// 0.4.
TEST(DCPDataFilesTest, CurvesKeepTheirSampleCount) {
    test::TempDir dir;
    DCPData::profile_t p;
    p.hueSatMapEncodeCurve = std::make_shared<DCPData::curve_t>([](float x) { return x * x; });
    p.lookTableDecodeCurve = std::make_shared<DCPData::curve_t>([](float x) { return 0.5f * x; });
    const fs::path path = dir / "Curves.ydcp";
    ASSERT_TRUE(DCPData::saveProfile(p, path.string()));
    // One saveProfile call leaves both files in the same folder, so the packed one is found by
    // deriving its name from the path of the chunk file.
    for (const fs::path& file : {path, dir / packedProfileFileName(path.string())}) {
        DCPData::profile_t q;
        ASSERT_TRUE(DCPData::loadProfile(q, file.string())) << file;
        ASSERT_TRUE(q.hueSatMapEncodeCurve && q.lookTableDecodeCurve) << file;
        EXPECT_FALSE(q.hueSatMapDecodeCurve || q.lookTableEncodeCurve) << file;
        EXPECT_NEAR(q.hueSatMapEncodeCurve->lookup(0.5f), 0.25f, 1e-4f) << file;
        EXPECT_NEAR(q.lookTableDecodeCurve->lookup(0.8f), 0.4f, 1e-4f) << file;
    }
}

TEST(DCPDataFilesTest, SaveWritesTheChunkFileAndItsCheckedPackedCopy) {
    test::TempDir dir;
    DCPData::profile_t p;
    p.temperature1 = 2856.0;
    p.temperature2 = 6504.0;
    p.colorMatrix1 = dng_matrix::fromRows3({0.7, -0.1, -0.05, -0.4, 1.2, 0.2, -0.08, 0.15, 0.6});
    p.forwardMatrix2 = dng_matrix::fromRows3({0.6, 0.3, 0.05, 0.2, 0.8, 0.0, 0.0, 0.0, 0.8});
    p.hasColorMatrix2 = false;
    p.baselineExposureOffset = -0.25f;
    auto map = std::make_shared<DCPData::hue_sat_map_t>();
    map->hueDivisions = 6;
    map->satDivisions = 2;
    map->valDivisions = 1;
    // The size has to be the product of the divisions, 6 * 2 * 1. Hue shift and saturation scale
    // differ from entry to entry, so a changed order would show; entry 11 has a scale of 1.11.
    map->deltas.resize(12);
    for (std::size_t i = 0; i < 12; ++i) map->deltas[i] = {float(i), 1.0f + 0.01f * float(i), 0.9f};
    p.hueSatMap1 = map;

    const fs::path path = dir / "Canon EOS 5D.ydcp";
    ASSERT_TRUE(DCPData::saveProfile(p, path.string()));
    // The hash is taken of the canonical name without its extension, so "Canon EOS 5D.ydcp" is
    // hashed as canoneos5d.
    const fs::path packed = dir / (std::to_string(nameHash("canoneos5d")) + ".fpycp");
    EXPECT_EQ(packedProfileFileName(path.string()), packed.filename().string());
    ASSERT_TRUE(fs::exists(packed));
    EXPECT_TRUE(fs::exists(path)) << "the chunk file stays";
    const auto chunk = readBytes(path);
    // Stops the test here if the header is incomplete, as the next line reads four bytes without a
    // check.
    ASSERT_GE(chunk.size(), 8u);
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "PCDY");

    for (const fs::path& file : {path, packed}) {
        DCPData::profile_t q;
        ASSERT_TRUE(DCPData::loadProfile(q, file.string())) << file;
        // The doubles are compared exactly, because neither file form may round them.
        EXPECT_EQ(q.temperature1, 2856.0);
        EXPECT_EQ(q.temperature2, 6504.0);
        EXPECT_TRUE(sameMatrix(q.colorMatrix1, p.colorMatrix1));
        EXPECT_TRUE(q.colorMatrix2.isEmpty());
        EXPECT_TRUE(sameMatrix(q.forwardMatrix2, p.forwardMatrix2));
        EXPECT_FLOAT_EQ(q.baselineExposureOffset, -0.25f);
        ASSERT_TRUE(q.hueSatMap1);
        EXPECT_EQ(q.hueSatMap1->hueDivisions, 6u);
        EXPECT_EQ(q.hueSatMap1->deltas[11].satScale, map->deltas[11].satScale);
        EXPECT_TRUE(q.toneCurve) << "a stored profile has no tone curve and gets the default one";
    }

    // Packing a chunk file round-trips at every level.
    for (unsigned level = 0; level <= 4; ++level) {
        ByteStream in(chunk.data(), chunk.size());
        ByteStream out;
        LzPacker packer(level);
        packer.quiet = true;
        packer.pack(in, out);
        // The buffer has 16 bytes more than the data need. They are cut off before the comparison,
        // which would otherwise fail on the size.
        std::vector<std::uint8_t> back(chunk.size() + 16);
        ASSERT_TRUE(lzUnpack(out.data(), back.data(), static_cast<std::uint32_t>(out.length),
                             static_cast<std::uint32_t>(chunk.size())));
        back.resize(chunk.size());
        EXPECT_EQ(back, chunk) << "level " << level;
    }

    // A chunk file that cannot be created, or whose packed copy cannot be
    // written, is reported.
    EXPECT_FALSE(DCPData::saveProfile(p, (dir / "missing" / "x.ydcp").string()));
    fs::create_directory(dir / "ro");
    // A directory that already has the packed file's name blocks that second write, even for a
    // user whom file permissions would not stop. The chunk file itself can still be created, so
    // the failure comes from the packed copy.
    fs::create_directory(dir / "ro" / packedProfileFileName("x.ydcp"));
    EXPECT_FALSE(DCPData::saveProfile(p, (dir / "ro" / "x.ydcp").string()));
}

// The test data come first in the list, then the installed profiles if there are any, then a
// renamed copy. The loop depends on this order, since it tells test data from the rest by index.
TEST(DCPDataFilesTest, RealDcpFilesLoadAndSurviveSaving) {
    VUSK_REQUIRE_TESTDATA(nikon, "dcp/rt_Nikon_D3S.dcp");
    test::TempDir dir;
    std::vector<fs::path> files;
    for (const char* name :
         {"rt_Canon_EOS_RP.dcp", "rt_FUJIFILM_X-T3.dcp", "rt_Canon_EOS_5D_Mark_II.dcp", "rt_Nikon_D3S.dcp"})
        files.push_back(nikon.parent_path() / name);
    const fs::path folder = "/usr/share/rawtherapee/dcpprofiles";
    // With an error code, a folder that cannot be examined counts as absent and does not throw.
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".dcp") files.push_back(e.path());
    } else {
        std::cout << "rawtherapee-data's dcpprofiles folder is absent; only the test-data profiles are read\n";
    }
    // A ".dcp" anywhere in the name reads the file as a camera profile.
    fs::copy_file(nikon, dir / "x.dcp.fpycp");
    files.push_back(dir / "x.dcp.fpycp");

    // Every profile loads; saving packs at the builder's level, which takes
    // about a second per megabyte, so the large installed profiles (look
    // tables of a megabyte) are saved only from the test data.
    const std::size_t testDataFiles = 4;
    constexpr std::uintmax_t kLargestSaved = 200 * 1024;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& file = files[i];
        DCPData::profile_t p;
        ASSERT_TRUE(DCPData::loadProfile(p, file.string())) << file;
        EXPECT_FALSE(p.colorMatrix1.isEmpty()) << file;
        // Loading has been checked by now, so a large file outside the test data skips just the
        // slow saving.
        if (i >= testDataFiles && fs::file_size(file) > kLargestSaved) continue;
        // The same name serves each round, so the packed copy is overwritten too and must be read
        // before the next save.
        const fs::path saved = dir / "saved.ydcp";
        ASSERT_TRUE(DCPData::saveProfile(p, saved.string())) << file;
        DCPData::profile_t q;
        ASSERT_TRUE(DCPData::loadProfile(q, (dir / packedProfileFileName(saved.string())).string())) << file;
        EXPECT_EQ(q.temperature1, p.temperature1) << file;
        EXPECT_EQ(q.temperature2, p.temperature2) << file;
        EXPECT_TRUE(sameMatrix(q.colorMatrix1, p.colorMatrix1)) << file;
        EXPECT_TRUE(sameMatrix(q.colorMatrix2, p.colorMatrix2)) << file;
        EXPECT_TRUE(sameMatrix(q.forwardMatrix1, p.forwardMatrix1)) << file;
        EXPECT_TRUE(sameMatrix(q.forwardMatrix2, p.forwardMatrix2)) << file;
        EXPECT_EQ(q.hasColorMatrix2, p.hasColorMatrix2) << file;
        for (const auto& [a, b] :
             {std::pair{p.hueSatMap1, q.hueSatMap1}, {p.hueSatMap2, q.hueSatMap2}, {p.lookTable, q.lookTable}}) {
            // Either both maps are there or neither is. This has to stop the test on a mismatch,
            // because the block below dereferences b after testing a alone.
            ASSERT_EQ(bool(a), bool(b)) << file;
            if (a) {
                EXPECT_EQ(a->deltas.size(), b->deltas.size()) << file;
                EXPECT_EQ(a->hueDivisions, b->hueDivisions) << file;
            }
        }
    }
}
