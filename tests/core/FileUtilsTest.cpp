/*
 * Exercises the file helpers on real files, mostly in temporary folders that vanish with each
 * test. Beside the plain successes it fixes what happens at the edges: missing paths, existing
 * targets, dangling links, folders given as files and reads past a limit. Many helpers take wide
 * strings, so the tests convert their paths on the way in.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/TestUtil.h"
#include "core/FileUtils.h"
#include "core/StringConv.h"

namespace fs = std::filesystem;
using namespace vusk;

namespace {

// Writes text to p. A nonzero mtime, in seconds since the epoch, becomes both the access and the
// modification time; zero leaves the time of writing.
void writeFile(const fs::path& p, const std::string& text, long mtime = 0) {
    // The temporary stream closes at the end of this statement. Were it still open, its later
    // flush would overwrite the time set below.
    std::ofstream(p) << text;
    if (mtime) {
        struct utimbuf t {
            mtime, mtime
        };
        utime(p.c_str(), &t);
    }
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wide form of a path, as many of the helpers take it.
std::wstring w(const fs::path& p) { return s2ws(p.string()); }

fs::path numbered(const fs::path& dir, int i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'f');
    return dir / name;
}

}  // namespace

TEST(FileUtilsTest, PathPieces) {
    struct Case {
        const char* path;
        const char* ext;
        const char* name;
        const char* parent;
    };
    // Extensions come back in lower case and without the dot, and only the last one counts. A
    // leading dot also starts an extension, so ".hidden" gives "hidden". A trailing slash gives
    // the name "." and leaves the folder itself as parent.
    for (const Case& c : {Case{"photo.JPG", "jpg", "photo.JPG", ""}, Case{"/x/a.tar.gz", "gz", "a.tar.gz", "/x"},
                          Case{"dir/README", "", "README", "dir"}, Case{"/x/.hidden", "hidden", ".hidden", "/x"},
                          Case{"/x/dir/", "", ".", "/x/dir"}, Case{"/", "", "/", ""}, Case{"x/..", "", "..", "x"}}) {
        EXPECT_EQ(getFileExtension(c.path), c.ext) << c.path;
        EXPECT_EQ(getFileName(c.path), c.name) << c.path;
        EXPECT_EQ(getFileParentPath(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(appendPathWithString("/dir", "file"), "/dir/file");
    // The slash is added without looking for one already there.
    EXPECT_EQ(appendPathWithString("/dir/", "file"), "/dir//file");
}

TEST(FileUtilsTest, HomeFolders) {
    const char* saved = std::getenv("HOME");
    // Copied before HOME changes, because setenv may invalidate the pointer getenv returned.
    const std::string home = saved ? saved : "";
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(getDesktopFolder(), "/home/u/Desktop/");
    EXPECT_EQ(getDownloadsFolder(), "/home/u/Downloads/");
    unsetenv("HOME");
    // An unset HOME counts as an empty prefix.
    EXPECT_EQ(getDesktopFolder(), "/Desktop/");
    // HOME belongs to the whole process, so later tests would see the change. If it was unset at
    // the start, the unsetenv above has already restored that.
    if (saved) setenv("HOME", home.c_str(), 1);
}

TEST(FileUtilsTest, ExistenceFoldersAndRemoval) {
    test::TempDir tmp;
    const fs::path sub = tmp / "sub";
    EXPECT_FALSE(fileExists(sub.string()));
    EXPECT_TRUE(ensureDir(w(sub)));
    EXPECT_TRUE(ensureDir(sub.string()));  // already there
    EXPECT_TRUE(isDirectory(sub.string()));
    EXPECT_TRUE(fileExists(w(sub)));
    writeFile(sub / "f.txt", "x");
    EXPECT_FALSE(isDirectory((sub / "f.txt").string()));

    // Removing a missing folder succeeds, while removing a missing file fails.
    EXPECT_TRUE(rmDir(w(tmp / "missing")));
    EXPECT_FALSE(rmFile(w(tmp / "missing")));
    EXPECT_TRUE(rmFile(w(sub / "f.txt")));
    writeFile(sub / "g.txt", "x");
    // The folder still holds g.txt, so its contents must go with it.
    EXPECT_TRUE(rmDir(w(sub)));
    EXPECT_FALSE(fileExists(sub.string()));
    // Non-ASCII names go through UTF-8 paths.
    const fs::path odd = tmp / "caf\xC3\xA9";
    EXPECT_TRUE(ensureDir(w(odd)));
    // Checked through std::filesystem with the original bytes, so a wrong conversion on the way to
    // the disk would show.
    EXPECT_TRUE(fs::is_directory(odd));
}

TEST(FileUtilsTest, IterateDirReportsNamesAndKinds) {
    test::TempDir tmp;
    fs::create_directory(tmp / "d");
    writeFile(tmp / "f", "x");
    // A link whose target does not exist must not be reported, neither as a file nor as a folder.
    fs::create_symlink(tmp / "nowhere", tmp / "dangling");
    std::set<std::pair<std::wstring, bool>> seen;
    EXPECT_TRUE(iterateDir(w(tmp.path()), [&](const std::wstring& n, bool dir) { seen.insert({n, dir}); }));
    EXPECT_EQ(seen, (std::set<std::pair<std::wstring, bool>>{{L"d", true}, {L"f", false}}));
    bool called = false;
    // A path that is no folder gives false and no callback.
    EXPECT_FALSE(iterateDir(w(tmp / "f"), [&](const std::wstring&, bool) { called = true; }));
    EXPECT_FALSE(called);
}

TEST(FileUtilsTest, LeaveNLastFilesKeepsTheNewest) {
    test::TempDir tmp;
    // Times lie ten seconds apart, f11 being the newest. By name f10 sorts before f2, so choosing
    // by name would keep the wrong files.
    for (int i = 0; i < 12; ++i) writeFile(numbered(tmp.path(), i), "x", 1'600'000'000L + i * 10);
    fs::create_directory(tmp / "subfolder");
    LeaveNLastFilesInDstPath(9, w(tmp.path()));
    // Twelve files less the nine kept leaves three to remove: f0, f1 and f2. The subfolder is
    // newer than all of them, yet takes none of the nine places.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(fs::exists(numbered(tmp.path(), i)), i >= 3) << i;
    EXPECT_TRUE(fs::is_directory(tmp / "subfolder"));
    // At most n files: nothing is removed; a missing folder is no error.
    LeaveNLastFilesInDstPath(9, w(tmp.path()));
    // Nine files and the subfolder.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), {}), 10);
    LeaveNLastFilesInDstPath(9, w(tmp / "missing"));
}

TEST(FileUtilsTest, CopyRenameAndWriteTime) {
    test::TempDir tmp;
    fs::create_directory(tmp / "dst");
    writeFile(tmp / "a.txt", "new", 1'700'000'000L);
    writeFile(tmp / "dst" / "a.txt", "old copy");
    // The target is a folder; the copy keeps the source's name and replaces the file already
    // there.
    EXPECT_TRUE(CopyFileW(w(tmp / "a.txt"), w(tmp / "dst")));
    EXPECT_EQ(readFile(tmp / "dst" / "a.txt"), "new");
    EXPECT_FALSE(CopyFileW(w(tmp / "missing"), w(tmp / "dst")));
    // A file cannot be copied onto itself, and its content must survive the attempt, as the read
    // after the failed rename confirms.
    EXPECT_FALSE(CopyFileW(w(tmp / "a.txt"), w(tmp / "a.txt")));

    std::int64_t t = -1;
    EXPECT_TRUE(GetFileLastWriteTime(w(tmp / "a.txt"), t));
    EXPECT_EQ(t, 1'700'000'000);
    EXPECT_FALSE(GetFileLastWriteTime(w(tmp / "missing"), t));
    // A failed query leaves the caller's value untouched.
    EXPECT_EQ(t, 1'700'000'000);

    writeFile(tmp / "b.txt", "b");
    // The new name is relative to the file's own folder. A name already taken is refused, and both
    // files keep their contents.
    EXPECT_FALSE(RenameFile(w(tmp / "a.txt"), "b.txt"));
    EXPECT_EQ(readFile(tmp / "a.txt"), "new");
    EXPECT_EQ(readFile(tmp / "b.txt"), "b");
    EXPECT_TRUE(RenameFile(w(tmp / "a.txt"), "c.txt"));
    EXPECT_FALSE(fs::exists(tmp / "a.txt"));
    EXPECT_EQ(readFile(tmp / "c.txt"), "new");
    // The source has moved to c.txt, so there is nothing left to rename.
    EXPECT_FALSE(RenameFile(w(tmp / "a.txt"), "d.txt"));
}

TEST(FileUtilsTest, TemporaryFilePathsAreFreshAndClaimed) {
    const std::string a = getTemporaryFilePath(".jpg");
    const std::string b = getTemporaryFilePath(".jpg");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(a.size() - 4), ".jpg");
    struct stat st {};
    // The file already exists when the path is returned, with access for its owner only. That is
    // why the test has to remove both files itself.
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::remove(a);
    fs::remove(b);
}

// What is read is bounded, whatever size the file reports: a link to an
// endless device reports none.
TEST(FileUtilsTest, BoundedReadStopsPastItsLimit) {
    const test::TempDir dir;
    const fs::path tmp = dir.path();
    writeFile(tmp / "ten.txt", "0123456789");
    fs::create_symlink("/dev/zero", tmp / "endless");
    fs::create_directory(tmp / "folder");
    struct Case {
        const char* name;
        fs::path path;
        std::uint64_t limit;
        BoundedRead result;
        std::string bytes;
    };
    // The limit is inclusive: ten bytes pass with a limit of 10 and are too large with 9. A folder
    // can be opened but not read, so it gives Failed, not CannotOpen.
    const Case cases[] = {
        {"within", tmp / "ten.txt", 64, BoundedRead::Read, "0123456789"},
        {"at the limit", tmp / "ten.txt", 10, BoundedRead::Read, "0123456789"},
        {"one past", tmp / "ten.txt", 9, BoundedRead::TooLarge, ""},
        {"endless", tmp / "endless", 1 << 20, BoundedRead::TooLarge, ""},
        {"missing", tmp / "missing", 64, BoundedRead::CannotOpen, ""},
        {"a folder", tmp / "folder", 64, BoundedRead::Failed, ""},
    };
    for (const Case& c : cases) {
        // Starts with old content to show that each outcome other than Read leaves the output
        // empty, with no partial data.
        std::string bytes = "left over";
        EXPECT_EQ(readFileBounded(c.path.string(), c.limit, bytes), c.result) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}
