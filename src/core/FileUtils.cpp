/*
 * Answers questions about paths, keeps folders in order and reads whole files, using
 * std::filesystem for the first two and C stdio for the reads. Functions with wide arguments turn
 * them into UTF-8 first and then share the narrow logic or work on an fs::path. Existence tests
 * absorb status errors, while copying, removing, renaming and listing use the throwing overloads,
 * so an exception can leave a function halfway through its work. The two readers report through
 * their return value instead. Nothing is cached, so each call sees the disk as it is at that
 * moment.
 */
#include "core/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/StringConv.h"

namespace fs = std::filesystem;

namespace vusk {

namespace {

fs::path widePath(const std::wstring& path) { return fs::path(ws2s(path)); }

// The error_code overload keeps an unreadable status from throwing; such a path counts as absent.
// status follows symbolic links, so a link whose target is gone is absent too.
bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

// The path pieces follow the classic rules hosts rely on: a path ending in a
// separator (not the root's) has the file name ".", a root alone is its own
// file name and has no parent, and the extension runs from the last dot of the
// file name, so ".hidden" has the extension "hidden".
std::string fileNameOf(const fs::path& p) {
    // An empty path also lands here and gives an empty name, since it has no root directory
    // either.
    if (!p.has_relative_path()) return p.root_directory().string();
    if (!p.has_filename()) return ".";
    return p.filename().string();
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

}  // namespace

bool fileExists(const std::string& path) { return pathExists(fs::path(path)); }
bool fileExists(const std::wstring& path) { return pathExists(widePath(path)); }

bool isDirectory(const std::string& path) { return fs::is_directory(fs::status(fs::path(path))); }

std::string getFileExtension(const std::string& path) {
    const std::string name = fileNameOf(fs::path(path));
    const std::size_t dot = name.rfind('.');
    // The dots of "." and ".." are the whole name and start no extension. Otherwise the last dot
    // decides: "a.tar.gz" gives "gz", and "name." gives an empty string.
    if (dot == std::string::npos || name == "." || name == "..") return {};
    std::string ext = name.substr(dot + 1);
    // tolower is undefined for negative values, which the bytes of non-ASCII UTF-8 characters can
    // be as plain char, hence the cast.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string getFileName(const std::string& path) { return fileNameOf(fs::path(path)); }

// "/a/b" gives "/a" and "/a/b/" gives "/a/b", because the trailing separator stands for an empty
// last element. A bare "a" gives an empty string.
std::string getFileParentPath(const std::string& path) {
    const fs::path p(path);
    return p.has_relative_path() ? p.parent_path().string() : std::string();
}

std::string getDesktopFolder() { return homeFolder() + "/Desktop/"; }
std::string getDownloadsFolder() { return homeFolder() + "/Downloads/"; }

std::string getTemporaryFilePath(std::string suffix) {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string name = (dir / "vusk-XXXXXX").string() + suffix;
    // mkstemps replaces the six X characters inside name itself and uses the suffix length to find
    // them, so the suffix has to follow them directly.
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

bool ensureDir(const std::string& path) {
    const fs::path p(path);
    if (fs::is_directory(fs::status(p))) return true;
    // A missing parent raises filesystem_error, as only the last level is created.
    return fs::create_directory(p);
}

bool ensureDir(const std::wstring& path) { return ensureDir(ws2s(path)); }

bool rmDir(const std::wstring& path) {
    const fs::path p = widePath(path);
    if (!fs::is_directory(fs::status(p))) return true;
    // remove_all counts the directory itself, so removing an empty one still gives 1 and thus
    // true.
    return fs::remove_all(p) > 0;
}

bool rmFile(const std::wstring& path) {
    const fs::path p = widePath(path);
    if (!pathExists(p)) return false;
    return fs::remove(p);
}

bool iterateDir(const std::wstring& dir, const std::function<void(const std::wstring&, bool)>& callback) {
    const fs::path p = widePath(dir);
    if (!fs::is_directory(fs::status(p))) return false;
    if (!callback) return true;
    for (const fs::directory_entry& entry : fs::directory_iterator(p)) {
        std::error_code ec;
        const fs::file_status s = fs::status(entry.path(), ec);
        // A link whose target is gone is skipped here, and a link to a folder is reported as a
        // folder. Entries arrive in the iterator's order, which is unspecified, and subfolders are
        // not entered.
        if (ec || !fs::exists(s)) continue;
        callback(s2ws(entry.path().filename().string()), s.type() == fs::file_type::directory);
    }
    return true;
}

void LeaveNLastFilesInDstPath(std::uint64_t n, const std::wstring& dir) {
    const fs::path p = widePath(dir);
    if (!pathExists(p) || !fs::is_directory(fs::status(p))) return;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(p)) {
        if (fs::is_regular_file(fs::status(entry.path())))
            files.emplace_back(fs::last_write_time(entry.path()), entry.path());
    }
    if (files.size() <= n) return;
    // Oldest first, so the reverse walk below meets the newest files first. With n = 2 and write
    // times 10, 20, 30 and 40, it passes over 40 and 30 and removes 20 and 10; n = 0 removes them
    // all.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint64_t kept = 0;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (kept++ < n) continue;
        fs::remove(it->second);
    }
}

bool CopyFileW(const std::wstring& file, const std::wstring& dstDir) {
    const fs::path src = widePath(file);
    const fs::path dst = widePath(dstDir);
    if (!pathExists(src) || !fs::is_directory(fs::status(dst))) return false;
    fs::copy_file(src, dst / src.filename(), fs::copy_options::overwrite_existing);
    return true;
}

bool GetFileLastWriteTime(const std::wstring& file, std::int64_t& time) {
    const fs::path p = widePath(file);
    if (!pathExists(p)) return false;
    // The file clock may count from another epoch than 1970, so the time is converted to the
    // system clock before its seconds are taken. floor rounds down, also for times before 1970.
    const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(p));
    time = static_cast<std::int64_t>(std::chrono::floor<std::chrono::seconds>(written).time_since_epoch().count());
    return true;
}

bool RenameFile(const std::wstring& file, const std::string& newName) {
    const fs::path src = widePath(file);
    if (!pathExists(src)) return false;
    const fs::path target = src.parent_path() / newName;
    // A rename on POSIX silently replaces an existing file, so a taken name has to be refused
    // beforehand.
    if (pathExists(target)) return false;
    fs::rename(src, target);
    return true;
}

std::string appendPathWithString(const std::string& a, const std::string& b) { return a + "/" + b; }

bool readWholeFile(ByteStream& stream, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bool ok = false;
    // Sizes are taken as 32-bit signed numbers, so 2 GiB and more is refused.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0 && size <= std::numeric_limits<std::int32_t>::max() && std::fseek(file, 0, SEEK_SET) == 0) {
            ByteStream fresh;
            // A stream that reports external storage is exchanged for a new one before anything is
            // reserved or written.
            if (stream.isExternal()) stream = std::move(fresh);
            stream.reserve(static_cast<std::uint64_t>(size) + 16);
            ok = std::fread(stream.mutableData(), 1, static_cast<std::size_t>(size), file) ==
                 static_cast<std::size_t>(size);
            // The read fills the buffer without touching length, so length is set last, after
            // clear. When the read falls short, the stream stays cleared.
            stream.clear();
            if (ok) stream.length = static_cast<std::uint64_t>(size);
        }
    }
    std::fclose(file);
    return ok;
}

bool readWholeFileW(ByteStream& stream, const std::wstring& path) { return readWholeFile(stream, ws2s(path)); }

BoundedRead readFileBounded(const std::string& path, std::uint64_t limit, std::string& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return BoundedRead::CannotOpen;
    BoundedRead result = BoundedRead::Read;
    char block[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        // The room left is computed without dropping below zero. With a limit of 100000, the first
        // full block of 65536 fits and leaves 34464, so a second full block ends the read as
        // TooLarge. A file of exactly limit bytes still passes.
        if (got > limit - std::min<std::uint64_t>(limit, bytes.size())) {
            result = BoundedRead::TooLarge;
            break;
        }
        bytes.append(block, got);
        // fread gives a short block only at the end of the file or on an error, and ferror tells
        // the two apart.
        if (got < sizeof block) {
            if (std::ferror(file)) result = BoundedRead::Failed;
            break;
        }
    }
    std::fclose(file);
    // Swapping with an empty string also gives back the memory, which clear would keep.
    if (result != BoundedRead::Read) std::string().swap(bytes);
    return result;
}

}  // namespace vusk
