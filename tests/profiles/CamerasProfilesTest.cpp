/*
 * Checks how camera profiles and sharpening settings are found by make and model, and how they are
 * saved and packed. The registry is a single shared object, so each test that queries it first
 * calls initRegistry with its own temporary folders. Packed profiles are found by the hash of a
 * normalised camera name or of one of its sales names, while settings come from a property list
 * with nested camera sections. Fixture profiles carry a mark in the first cell of their colour
 * matrix, which tells the tests which file a query reached. Where a list is read again, the model
 * name changes too, so a cached answer can't stand in for a new one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <typeinfo>

#include "common/TestUtil.h"
#include "frame/Profiler.h"
#include "io/JpegFixtures.h"
#include "frame/Settings.h"
#include "profiles/CameraProfileList.h"
#include "profiles/CamerasProfiles.h"
#include "profiles/DCPData.h"
#include "profiles/DCPDataFiles.h"
#include "profiles/NameHash.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

// A missing or empty file gives an empty string, so a failure shows up in the caller's comparison
// and not here.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A small profile record that loads back (its colour matrix marks it).
DCPData::profile_t markedProfile(double mark) {
    DCPData::profile_t p;
    // An identity matrix except for its first cell. The marks used are all nonzero, so the matrix
    // stays invertible.
    p.colorMatrix1 = dng_matrix::fromRows3({mark, 0, 0, 0, 1, 0, 0, 0, 1});
    return p;
}

// Packs a profile named by the camera into folder, as the builder does.
void packProfile(const fs::path& folder, const std::string& camera, double mark) {
    fs::create_directories(folder);
    // The file's stem is the camera name, and the name of the packed file is derived from it.
    const fs::path chunk = folder / (camera + ".ydcp");
    ASSERT_TRUE(DCPData::saveProfile(markedProfile(mark), chunk.string()));
    // saveProfile leaves two files, the chunk and a packed file beside it. Removing the chunk
    // leaves just the form that the registry searches for.
    fs::remove(chunk);
}

// The 32-byte trailer of a binary property list with one-byte offsets and
// references.
std::string trailer(int offsetSize, std::uint64_t objects, std::uint64_t top, std::uint64_t tableOffset) {
    // Six unused bytes, two one-byte sizes and three eight-byte numbers make 6 + 2 + 24 = 32
    // bytes.
    std::string t(6, '\0');
    t += static_cast<char>(offsetSize);
    t += static_cast<char>(1);
    // Numbers are big-endian, so the shifts run from 56 down to 0 and the highest byte comes
    // first.
    for (std::uint64_t v : {objects, top, tableOffset})
        for (int i = 7; i >= 0; --i) t += static_cast<char>((v >> (8 * i)) & 0xFF);
    return t;
}

void initRegistry(const fs::path& list, const fs::path& internal, const fs::path& external = {}) {
    // The order differs from the helper's own: init takes the external folder before the internal
    // one, while the helper has it last so that it can be left out.
    CamerasProfiles::instance().init({list.string(), external.string(), internal.string()});
}

// A binary property list of nested dictionaries with real, integer and
// string leaves, written object by object.
class BinaryPlistWriter {
public:
    std::string write(const Plist::Dictionary& root) {
        objects_.clear();
        // The root is added first and so gets index 0; its children are numbered after it.
        const std::size_t top = add(root);
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const auto& o : objects_) {
            // Offsets count from the start of the file, so the first object is at 8, just after
            // the header.
            offsets.push_back(out.size());
            out += o;
        }
        const std::uint64_t table = out.size();
        // Two bytes per offset limit a written file to 64 KB, far more than these trees need.
        for (auto off : offsets) out += be(off, 2);
        out += std::string(6, '\0');
        out += '\x02';
        out += '\x02';
        out += be(objects_.size(), 8) + be(top, 8) + be(table, 8);
        return out;
    }

private:
    // Writes the low n bytes, highest first: be(258, 2) gives the bytes 1 and 2. Higher bytes of
    // the value are dropped.
    static std::string be(std::uint64_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    }
    // Adds the value and everything below it, and returns its index for the parent to refer to.
    // Each any_cast on a pointer gives null on another type, so the chain picks the one that fits;
    // the leaves must be string, double, long long or bool.
    std::size_t add(const boost::any& v) {
        const std::size_t index = objects_.size();
        // The slot is taken before the children are added, so the parent keeps its index while
        // they append theirs. The bytes are collected in a local string and stored by index at the
        // end, because the recursion can reallocate the vector and would leave a reference
        // dangling.
        objects_.emplace_back();
        std::string o;
        if (const auto* d = boost::any_cast<Plist::Dictionary>(&v)) {
            // The entry count sits in the low four bits, where 15 means that a longer count
            // follows. A dictionary may therefore have at most 14 entries here.
            o += static_cast<char>(0xD0 | d->size());
            std::string keys, values;
            for (const auto& [k, child] : *d) {
                // The key is wrapped as a std::string so that the recursive call takes the string
                // branch. All key references come before all value references, which is why the
                // two are collected apart.
                keys += be(add(std::string(k)), 2);
                values += be(add(child), 2);
            }
            o += keys + values;
        } else if (const auto* s = boost::any_cast<std::string>(&v)) {
            // The length is written as a separate one-byte integer, so a string may have up to 255
            // characters. The key "M10" with its quotes has the length 5.
            o += static_cast<char>(0x5F);
            o += '\x10';
            o += static_cast<char>(s->size());
            o += *s;
        } else if (const auto* r = boost::any_cast<double>(&v)) {
            std::uint64_t bits;
            // The bits are copied unchanged and then written highest byte first, so the double
            // comes back exactly.
            std::memcpy(&bits, r, 8);
            o += '\x23' + be(bits, 8);
        } else if (const auto* i = boost::any_cast<long long>(&v)) {
            o += '\x13' + be(static_cast<std::uint64_t>(*i), 8);
        } else if (const auto* b = boost::any_cast<bool>(&v)) {
            o += *b ? '\x09' : '\x08';
        }
        objects_[index] = o;
        return index;
    }
    std::vector<std::string> objects_;
};

}  // namespace

TEST(CamerasProfilesTest, AliasGroups) {
    struct Case {
        std::string name;
        std::list<std::string> names;
    };
    const std::list<std::string> group32 = {"Panasonic DMC-G85", "Panasonic DMC-G80", "Panasonic DMC-G8",
                                            "Panasonic DMC-G81"};
    // "panasonicdmc-g8" is also the beginning of the other names in its group, and it still has to
    // be found as a name of its own. The last two cases match no group and return the name as
    // given. One of them is spelled with capitals and spaces, so the lookup expects names that are
    // already normalised.
    const Case cases[] = {
        {"panasonicdmc-g80", group32},
        {"panasonicdmc-g8", group32},
        {"canoneosrebelt6", {"Canon EOS 1300D", "Canon EOS Rebel T6", "Canon EOS Kiss X80"}},
        {"panasonicdc-tx2",
         {"Panasonic DC-TZ200", "Panasonic DC-ZS200", "Panasonic DC-TZ202", "Panasonic DC-TZ220", "Panasonic DC-ZS220",
          "Panasonic DC-TX2"}},
        {"Canon EOS 2000D", {"Canon EOS 2000D"}},
        {"nikond850", {"nikond850"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CamerasProfiles::getAlsoKnownAsNames(c.name), c.names) << c.name;
}

TEST(CamerasProfilesTest, QueryFindsPackedProfilesUnderEveryName) {
    test::TempDir dir;
    const fs::path internal = dir / "internal";
    // The two profiles lie at different depths, so the search must go down into subfolders, and
    // their marks 2 and 3 tell them apart.
    packProfile(internal / "deep" / "er", "Canon EOS 2000D", 2.0);
    packProfile(internal / "other", "Canon EOS 5D Mark III", 3.0);
    // A folder named like a packed file ends the search and loads nothing.
    std::string g9 = "panasonicdc-gf9";
    fs::create_directories(internal / (std::to_string(nameHash(g9)) + ".fpycp"));
    initRegistry(dir / "none.plist", internal);
    auto& registry = CamerasProfiles::instance();

    // Only "Canon EOS 2000D" was packed; the Rebel T7 reaches it as another sales name of the same
    // camera.
    const auto rebel = registry.query("Canon", "EOS Rebel T7");
    ASSERT_TRUE(rebel->dcpProfile);
    EXPECT_EQ(rebel->dcpProfile->colorMatrix1[0][0], 2.0);
    EXPECT_FALSE(rebel->sharpenLevel.has_value());

    const auto mark3 = registry.query("Canon", "EOS 5D Mark III");
    ASSERT_TRUE(mark3->dcpProfile);
    EXPECT_EQ(mark3->dcpProfile->colorMatrix1[0][0], 3.0);
    // This compares the pointers, so both spellings must return the same object, not just equal
    // contents.
    EXPECT_EQ(registry.query("CANON", "EOS 5D MARK III"), mark3) << "one cache entry for both spellings";
    EXPECT_EQ(registry.query("Canon", "EOS 5D Mark III", "/no/such/file.cr2"), mark3);

    // A query returns a profile object even when nothing was found, and only its dcpProfile is
    // empty. Callers can therefore use the result without a null check.
    EXPECT_FALSE(registry.query("Panasonic", "DC-GF9")->dcpProfile);
    EXPECT_FALSE(registry.query("Nobody", "Camera 1")->dcpProfile);
}

// A host without the packed profiles (an install without them, a moved
// prefix) opens raw files as before: the absent folder is one warning of the
// log for all its queries, and nothing else reaches standard output (where
// the captured log's console stream writes).
TEST(CamerasProfilesTest, MissingInternalFolderIsOneLoggedWarning) {
    test::TempDir dir;
    // This stays outside the captured part, because the absent list file logs an error line of its
    // own and would spoil the count below.
    initRegistry(dir / "none.plist", dir / "missing");
    std::shared_ptr<CamerasProfiles::profile_t> first, second;
    testing::internal::CaptureStderr();
    const std::string log = test::captureLog([&] {
        first = CamerasProfiles::instance().query("Missing", "Folder Camera");
        // A second camera is needed: repeating the first could be answered from the cache without
        // looking at the folder again.
        second = CamerasProfiles::instance().query("Another", "Missing Camera");
    });
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first->dcpProfile);
    EXPECT_FALSE(second->dcpProfile);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("[Warning] Camera profiles folder " + (dir / "missing").string()), std::string::npos) << log;
}

TEST(CamerasProfilesTest, ListFileSettings) {
    const Plist::Dictionary canonEos{{"sharpenRadius", 0.75}, {"structureEps", 3LL}};
    // A key with quotes inside it names a camera section, and a plain key is a setting. Sections
    // nest, so the EOS 5D is reached through Canon and then "EOS 5D". The boolean here and the
    // text at the root check that values which aren't numbers read as absent.
    const Plist::Dictionary canon{{"sharpenLevel", 2.0},
                                  {"\"EOS\"", canonEos},
                                  {"\"EOS 5D\"", Plist::Dictionary{{"sharpenMask", 0.5}}},
                                  {"saturationLevel", true}};
    const Plist::Dictionary tree{
        {"sharpenLevel", 1.0}, {"saturationLevel", std::string("high")},
        {"\"Canon\"", canon},  {"\"Canon EOS R\"", Plist::Dictionary{{"structureLevel", 9.0}}},
        {"\"\"", 4.0},         {"\" \"", Plist::Dictionary{{"sharpenLevel", 99.0}}},
    };
    struct Case {
        const char* camera;
        std::map<std::string, float> numbers;  // every number read; the rest must be absent
    };
    // Names match by their beginning, and at each level the longer one wins alone. The EOS 5D
    // takes 0.5 from its own section but no radius from "EOS", while the 7D falls back to "EOS"
    // and gets 0.75. The EOS R uses its root section, so its sharpenLevel stays at the root's 1
    // and doesn't become Canon's 2. The 99 under the blank name must reach no camera.
    const Case cases[] = {
        {"nikond850", {{"sharpenLevel", 1.0f}}},
        {"canoneos5d", {{"sharpenLevel", 2.0f}, {"sharpenMask", 0.5f}}},
        {"canoneos5dmarkiii", {{"sharpenLevel", 2.0f}, {"sharpenMask", 0.5f}}},
        {"canoneos7d", {{"sharpenLevel", 2.0f}, {"sharpenRadius", 0.75f}, {"structureEps", 3.0f}}},
        {"canoneosr", {{"sharpenLevel", 1.0f}, {"structureLevel", 9.0f}}},
        {"canon", {{"sharpenLevel", 2.0f}}},
    };
    const char* keys[] = {"sharpenLevel",    "sharpenRadius", "sharpenMask",    "structureLevel",
                          "structureRadius", "structureEps",  "saturationLevel"};
    for (const auto& c : cases) {
        Plist::Dictionary settings;
        collectCameraSettings(tree, settings, c.camera);
        EXPECT_TRUE(settings.count("\"\"")) << "a two-quote key is a setting";
        for (const char* key : keys) {
            float value = -1.0f;
            const bool present = readFloatSetting(settings, key, value);
            const auto want = c.numbers.find(key);
            EXPECT_EQ(present, want != c.numbers.end()) << c.camera << " " << key;
            // The iterator may be the end one after a failed check above, so it is used only when
            // both sides have the key.
            if (present && want != c.numbers.end()) {
                EXPECT_EQ(value, want->second) << c.camera << " " << key;
            }
        }
    }
}

TEST(CamerasProfilesTest, ListFileThroughInit) {
    test::TempDir dir;
    const Plist::Dictionary tree{
        {"\"Leica\"",
         Plist::Dictionary{{"sharpenLevel", 1.5}, {"\"M10\"", Plist::Dictionary{{"saturationLevel", 3LL}}}}}};
    std::ofstream(dir / "list.xml") << [&] {
        std::ostringstream s;
        Plist::writeXmlStream(s, tree);
        return s.str();
    }();
    std::ofstream(dir / "list.bin", std::ios::binary) << BinaryPlistWriter().write(tree);
    std::ofstream(dir / "array.plist") << "<plist><array><integer>1</integer></array></plist>";
    auto& registry = CamerasProfiles::instance();
    struct Case {
        const char* file;
        const char* model;
    };
    // "M10 Monochrom" still begins with M10 and gets the same section, but it is a new name, so
    // its numbers must come from the binary list.
    for (const Case& c : {Case{"list.xml", "M10"}, Case{"list.bin", "M10 Monochrom"}}) {
        initRegistry(dir / c.file, dir / "internal");
        testing::internal::CaptureStdout();
        const auto p = registry.query("Leica", c.model);
        testing::internal::GetCapturedStdout();
        // 1.5 comes from the Leica section and 3 from the M10 section inside it, where it is
        // stored as an integer and read as a float.
        EXPECT_EQ(p->sharpenLevel, 1.5f) << c.file;
        EXPECT_EQ(p->saturationLevel, 3.0f) << c.file;
        EXPECT_FALSE(p->sharpenRadius.has_value()) << c.file;
        EXPECT_FALSE(p->noiseLevel.has_value()) << c.file;
    }

    // A list that cannot be used logs one error line with the reader's
    // message and keeps the tree read before; nothing leaves the start-up.
    std::ofstream(dir / "array.bin", std::ios::binary)
        << std::string("bplist00\xA1\x01\x10\x07\x08\x0A", 14) << trailer(1, 2, 0, 12);
    // {"k": one UTF-16 unit, a high surrogate with no low one after it}.
    std::ofstream(dir / "surrogate.bin", std::ios::binary)
        << std::string("bplist00\xD1\x01\x02\x51k\x61\xD8\x00\x08\x0B\x0D", 19) << trailer(1, 3, 0, 16);
    // Sixty characters end long before the closing tags, so the document is left open.
    std::ofstream(dir / "cut.xml") << readText(dir / "list.xml").substr(0, 60);
    struct Bad {
        const char* file;
        const char* logged;  // the start of the error's text
    };
    // The two array files are readable lists with the wrong kind of root, as the registry needs a
    // dictionary. The others fail in the reader itself.
    const Bad bad[] = {
        {"array.plist", "Camera Profiles plist reading failed with error "},
        {"array.bin", "Camera Profiles plist reading failed with error "},
        {"surrogate.bin", "Camera Profiles plist reading failed with error "},
        {"cut.xml", "Camera Profiles plist reading failed with error "},
        {"missing.plist", "Camera Profiles plist reading failed with error Can't open file."},
    };
    setSetting<unsigned>("log_level", 0u);
    for (const Bad& b : bad) {
        // Each case logs to a folder of its own, so the text found below can't come from an
        // earlier one.
        const fs::path logs = dir / (std::string(b.file) + "-log");
        fs::create_directory(logs);
        Profiler::Initialize((logs / "").string());
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(initRegistry(dir / b.file, dir / "internal")) << b.file;
        // The file name makes the model new each time. The 1.5 can only come from the Leica
        // section of the list that was read before the bad ones.
        EXPECT_EQ(registry.query("Leica", std::string("M11 ") + b.file)->sharpenLevel, 1.5f) << b.file;
        testing::internal::GetCapturedStdout();
        // The log is ended before its file is read, so the text checked is complete.
        UnInitLog();
        const std::string log = readText(logs / "log_vusk.txt");
        EXPECT_NE(log.find(b.logged), std::string::npos) << b.file << ": " << log;
    }
    // The loop uses only EXPECT checks, which don't leave the test, so a failed case still gets
    // here and the level is raised again.
    setSetting<unsigned>("log_level", 4u);
}

TEST(CamerasProfilesTest, SaveWritesTheTreeToDownloads) {
    test::TempDir home;
    fs::create_directory(home / "Downloads");
    const char* oldHome = std::getenv("HOME");
    // The text is copied because setenv may invalidate the pointer from getenv; after that the
    // pointer is only tested for null.
    const std::string savedHome = oldHome ? oldHome : "";
    // The save goes to Downloads under HOME, so the variable points to the temporary folder while
    // it runs.
    setenv("HOME", home.path().c_str(), 1);

    auto profile = std::make_shared<CamerasProfiles::profile_t>();
    profile->sharpenLevel = 1.25f;
    profile->structureEps = 0.001f;
    profile->saturationLevel = 7.0f;
    testing::internal::CaptureStdout();
    CamerasProfiles::instance().save(profile, "Canon", "EOS 5D");
    const std::string out = testing::internal::GetCapturedStdout();
    // HOME is put back before the first check that could leave the test early. If it was not set
    // before, it is removed again and not left empty.
    if (oldHome) {
        setenv("HOME", savedHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }

    // Settings without a value print as 0. The saturation level was set to 7 but is neither
    // printed nor saved.
    EXPECT_EQ(out,
              "sharpenLevel 1.25\nsharpenRadius 0\nsharpenMask 0\nstructureLevel 0\nstructureRadius 0\n"
              "structureEps 0.001\n");
    std::ifstream in(home / "Downloads" / "CamerasProfiles.plist", std::ios::binary);
    boost::any root;
    Plist::readStream(in, root);
    const auto tree = boost::any_cast<Plist::Dictionary>(root);
    // Make and model are written with quotes inside the keys, the same form that marks a camera
    // section in a list file.
    const auto& model = boost::any_cast<const Plist::Dictionary&>(
        boost::any_cast<const Plist::Dictionary&>(tree.at("\"Canon\"")).at("\"EOS 5D\""));
    // Six settings are stored, the same six that were printed, including those without a value.
    EXPECT_EQ(model.size(), 6u);
    EXPECT_EQ(static_cast<float>(boost::any_cast<double>(model.at("sharpenLevel"))), 1.25f);
    EXPECT_EQ(static_cast<float>(boost::any_cast<double>(model.at("structureEps"))), 0.001f);
    EXPECT_FALSE(model.count("saturationLevel"));
}

TEST(CamerasProfilesTest, DatabaseBuilder) {
    test::TempDir dir;
    const fs::path source = dir / "source";
    fs::create_directories(source / "nested");
    auto writeChunk = [&](const fs::path& path, double mark) {
        ASSERT_TRUE(DCPData::saveProfile(markedProfile(mark), path.string()));
        // saveProfile also puts a packed file beside the chunk. It is removed so that the builder
        // finds only chunks and must do the packing itself.
        fs::remove(path.parent_path() / packedProfileFileName(path.string()));
    };
    writeChunk(source / "Canon EOS 1300D camera.YDCP", 1.0);
    // Both files reduce to "canoneos1300d" once case, spaces and the marker are gone, so they
    // compete for one packed file. This one sorts later, as "nested" comes after "Canon", and its
    // mark 5 must survive.
    writeChunk(source / "nested" / "CANON EOS 1300D camera.ydcp", 5.0);
    writeChunk(source / "Nikon D850.ydcp", 2.0);     // no marker: dropped
    writeChunk(source / "Sony A7 camera.txt", 3.0);  // not a profile extension
    // The name and extension are right but the content is not, so the builder must skip the file
    // and carry on with the rest.
    std::ofstream(source / "Broken camera.ydcp") << "not a chunk file";
    const fs::path output = dir / "internal";
    fs::create_directory(output);

    testing::internal::CaptureStdout();
    CamerasProfiles::devBuildDCPDatabase((output / "").string(), source.string(), " camera");
    testing::internal::GetCapturedStdout();

    std::vector<std::string> built;
    for (const auto& e : fs::directory_iterator(output)) built.push_back(e.path().filename().string());
    // Five sources leave one file: two share a name, and the other three are left out. With a
    // single entry, the unspecified order of the directory listing doesn't matter.
    ASSERT_EQ(built, std::vector<std::string>{std::to_string(nameHash("canoneos1300d")) + ".fpycp"});
    // The later source in path order wins.
    DCPData::profile_t p;
    ASSERT_TRUE(DCPData::loadProfile(p, (output / built[0]).string()));
    EXPECT_EQ(p.colorMatrix1[0][0], 5.0);

    // The registry finds it under a sales name of the same camera.
    initRegistry(dir / "none.plist", output);
    const auto rebel = CamerasProfiles::instance().query("Canon", "EOS Rebel T6");
    ASSERT_TRUE(rebel->dcpProfile);
    EXPECT_EQ(rebel->dcpProfile->colorMatrix1[0][0], 5.0);
}

TEST(CamerasProfilesTest, DatabaseBuilderOnTheInstalledProfiles) {
    const fs::path folder = "/usr/share/rawtherapee/dcpprofiles";
    const fs::path dcp = folder / "Canon EOS 1300D.dcp";
    std::error_code ec;
    // The profile comes from a system package, so without it the test is skipped and not failed.
    if (!fs::exists(dcp, ec)) GTEST_SKIP() << "rawtherapee-data's " << dcp << " is absent (scripts/install-deps)";
    test::TempDir dir;
    fs::create_directory(dir / "source");
    // The build works on a copy in the temporary folder, and the installed folder is only read.
    fs::copy_file(dcp, dir / "source" / dcp.filename());
    fs::create_directory(dir / "internal");
    testing::internal::CaptureStdout();
    initRegistry(dir / "none.plist", dir / "internal", dir / "source");
    // With an empty source the builder takes the external folder given to init, so init must come
    // first. The empty marker lets every name through.
    CamerasProfiles::devBuildDCPDatabase((dir / "internal" / "").string(), "", "");
    testing::internal::GetCapturedStdout();
    const auto rebel = CamerasProfiles::instance().query("Canon", "EOS Kiss X80");
    ASSERT_TRUE(rebel->dcpProfile);
    DCPData::profile_t direct;
    ASSERT_TRUE(DCPData::loadProfile(direct, dcp.string()));
    // Exact equality shows that packing and reading back lose nothing of the matrix in the
    // original file.
    EXPECT_TRUE(rebel->dcpProfile->colorMatrix1 == direct.colorMatrix1);
}
