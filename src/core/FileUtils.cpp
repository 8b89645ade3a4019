#include "core/FileUtils.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/StringConv.h"

namespace fs = boost::filesystem;

namespace vusk {

namespace {

fs::path widePath(const std::wstring& path) { return fs::path(ws2s(path)); }

bool pathExists(const fs::path& p) {
    const fs::file_status s = fs::status(p);
    return s.type() != fs::status_error && s.type() != fs::file_not_found;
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
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string getFileName(const std::string& path) { return fs::path(path).filename().string(); }

std::string getFileParentPath(const std::string& path) { return fs::path(path).parent_path().string(); }

std::string getDesktopFolder() { return homeFolder() + "/Desktop/"; }
std::string getDownloadsFolder() { return homeFolder() + "/Downloads/"; }

std::string getTemporaryFilePath(std::string suffix) {
    boost::system::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string name = (dir / "vusk-XXXXXX").string() + suffix;
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

bool ensureDir(const std::string& path) {
    const fs::path p(path);
    if (fs::is_directory(fs::status(p))) return true;
    return fs::create_directory(p);
}

bool ensureDir(const std::wstring& path) { return ensureDir(ws2s(path)); }

bool rmDir(const std::wstring& path) {
    const fs::path p = widePath(path);
    if (!fs::is_directory(fs::status(p))) return true;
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
        boost::system::error_code ec;
        const fs::file_status s = fs::status(entry.path(), ec);
        if (ec || s.type() == fs::status_error || s.type() == fs::file_not_found) continue;
        callback(s2ws(entry.path().filename().string()), s.type() == fs::directory_file);
    }
    return true;
}

void LeaveNLastFilesInDstPath(std::uint64_t n, const std::wstring& dir) {
    const fs::path p = widePath(dir);
    if (!pathExists(p) || !fs::is_directory(fs::status(p))) return;
    std::vector<std::pair<std::time_t, fs::path>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(p)) {
        if (fs::is_regular_file(fs::status(entry.path()))) files.emplace_back(fs::last_write_time(entry.path()), entry.path());
    }
    if (files.size() <= n) return;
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
    time = static_cast<std::int64_t>(fs::last_write_time(p));
    return true;
}

bool RenameFile(const std::wstring& file, const std::string& newName) {
    const fs::path src = widePath(file);
    if (!pathExists(src)) return false;
    const fs::path target = src.parent_path() / newName;
    if (pathExists(target)) return false;
    fs::rename(src, target);
    return true;
}

std::string appendPathWithString(const std::string& a, const std::string& b) { return a + "/" + b; }

}  // namespace vusk
