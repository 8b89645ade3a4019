#include "io/SafeOutput.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "io/CodecLibrary.h"
#include "io/ImageMagickReader.h"
#include "io/JpegStream.h"

namespace vusk {

namespace fs = std::filesystem;

namespace {

// The codec library reads '%' in a file name as a frame number and brackets
// as a frame or size selection; the temporary name leaves them out, and the
// rename gives the output its literal name.
std::string literalStem(std::string stem) {
    for (char& c : stem)
        if (c == '%' || c == '[' || c == ']') c = '_';
    return stem;
}

// "." + stem + ".vusk-" + six letters or digits + the extension: the
// temporary files this writer makes. Matched by hand: compiling the
// equivalent regular expression costs more than reading a small picture.
bool isTemporaryName(const std::string& name) {
    constexpr std::string_view kMark = ".vusk-";
    constexpr std::size_t kLetters = 6;
    const auto letterOrDigit = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (name.empty() || name[0] != '.') return false;
    // The stem is any run of characters but line ends, as a regular
    // expression's wildcard reads it.
    const std::size_t stemEnd = std::min(name.find_first_of("\n\r", 1), name.size());
    for (std::size_t at = name.find(kMark, 1); at != std::string::npos && at <= stemEnd;
         at = name.find(kMark, at + 1)) {
        const std::size_t letters = at + kMark.size();
        if (name.size() < letters + kLetters) break;
        if (!std::all_of(name.begin() + letters, name.begin() + letters + kLetters, letterOrDigit)) continue;
        const std::size_t end = letters + kLetters;
        if (end == name.size() || (name[end] == '.' && name.find('.', end + 1) == std::string::npos)) return true;
    }
    return false;
}

// The process's file-creation mask, read without changing it: umask() would
// change it for every thread for a moment.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Whether a written file opens again as a picture (of the size expected when
// checkSize is set).
bool readsBack(const std::string& path, _Size<int> size, bool checkSize) {
    std::size_t columns = 0, rows = 0;
    // A JPEG's header is read by libjpeg directly: the codec library would
    // be started and its JPEG coder loaded only to read the same header.
    if (const std::optional<JpegPicture> header = readJpegHeader(path)) {
        columns = static_cast<std::size_t>(header->width);
        rows = static_cast<std::size_t>(header->height);
    } else {
        const CodecLibrary* library = codecLibrary();
        if (!library) return false;
        // A warning still leaves the header read.
        const CodecHeader image = library->ping(magickPath(path));
        if (!image.error.empty() || !image.valid) return false;
        columns = image.columns;
        rows = image.rows;
    }
    if (columns == 0 || rows == 0) return false;
    return !checkSize ||
           (columns == static_cast<std::size_t>(size.width) && rows == static_cast<std::size_t>(size.height));
}

// The size the export writes for a picture of size: a quarter turn swaps the
// sides; another angle gives a size the check does not predict.
bool exportedSize(_Size<int> size, float rotation, _Size<int>& out) {
    const float quarters = rotation / 90.0f;
    if (!(quarters == std::nearbyint(quarters))) return false;
    const bool swapped = static_cast<long long>(std::nearbyint(quarters)) % 2 != 0;
    out = swapped ? _Size<int>{size.height, size.width} : size;
    return true;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Why no file could be made in folder, which exists: the system's words,
// but where they would mislead ("No such file or directory" for a folder
// that is there), what the folder is.
std::string whyFolderTakesNoFile(const fs::path& folder, int error) {
    std::error_code ec;
    if (error != ENOENT || !fs::is_directory(folder, ec)) return std::strerror(error);
    struct statfs fileSystem {};
    if (::statfs(folder.c_str(), &fileSystem) != 0) return "the folder takes no new files";
    // The kernel's own file systems show what the system is and does; they
    // hold no files of a user's.
    struct Kind {
        decltype(fileSystem.f_type) magic;
        const char* name;
    };
    constexpr Kind kernelFileSystems[] = {
        {0x9fa0, "proc"},        {0x62656572, "sysfs"},   {0x27e0eb, "cgroup"},       {0x63677270, "cgroup2"},
        {0x64626720, "debugfs"}, {0x74726163, "tracefs"}, {0x73636673, "securityfs"},
    };
    for (const Kind& kind : kernelFileSystems)
        if (fileSystem.f_type == kind.magic)
            return std::string("it is on the kernel's ") + kind.name + " file system, which takes no files";
    return "the folder's file system takes no new files";
}

}  // namespace

std::string safeOutputTarget(const std::string& path) {
    // The links the system itself follows before it gives up on a loop.
    constexpr int kMostLinks = 40;
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    // Link by link, so that one naming no file yet (a dangling link) leads to
    // the file it names, as a live one does; a loop gives the path itself.
    fs::path at = path;
    for (int hops = 0; fs::is_symlink(at, ec); ++hops) {
        const fs::path next = fs::read_symlink(at, ec);
        if (ec || hops == kMostLinks) return path;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    const fs::path target = fs::weakly_canonical(at, ec);
    return ec ? at.lexically_normal().string() : target.string();
}

SafeOutput::SafeOutput(const std::string& output) : output_(output), target_(safeOutputTarget(output)) {
    const fs::path target(target_);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string extension = target.extension().string();
    std::string leaf = ".";
    leaf += literalStem(target.stem().string());
    leaf += ".vusk-XXXXXX";
    leaf += extension;
    std::string name = (folder / leaf).string();
    if (name.size() >= PATH_MAX) throw std::length_error("the output path " + output + " is too long");
    // An unpredictable name, made exclusively, in the output's folder so the
    // rename is atomic.
    fd_ = ::mkstemps(name.data(), static_cast<int>(extension.size()));
    if (fd_ < 0) {
        const int error = errno;
        throw std::runtime_error("cannot write to " + folder.string() + ": " + whyFolderTakesNoFile(folder, error));
    }
    // Held while the object lives, so removeStaleTemporaries passes it by.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    temporary_ = name;
}

SafeOutput::~SafeOutput() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// The writer of one image or of a list of them, into path, without a safe
// write of its own.
template <typename Images>
std::function<bool(const std::string&)> exportInto(const Images& images, const ExportParameters& params) {
    return [&images, &params](const std::string& path) {
        auto into = std::make_shared<ExportParameters>(params);
        into->path = path;
        into->safeWrite = false;
        return ImageMagickReader::writeImageToFile(images, into);
    };
}

}  // namespace

bool SafeOutput::write(ImagePtr image, const ExportParameters& params) {
    _Size<int> expected{0, 0};
    const bool checkSize = image && exportedSize(image->size(), params.rotation, expected);
    return writeChecked(exportInto(image, params), expected, checkSize);
}

bool SafeOutput::write(std::shared_ptr<std::list<ImagePtr>> images, const ExportParameters& params) {
    _Size<int> expected{0, 0};
    const bool checkSize = images && !images->empty() && images->front() &&
                           exportedSize(images->front()->size(), params.rotation, expected);
    return writeChecked(exportInto(images, params), expected, checkSize);
}

bool SafeOutput::write(const Writer& writeTo) {
    _Size<int> expected{0, 0};
    bool checkSize = false;
    return writeChecked(
        [&](const std::string& path) {
            const std::optional<_Size<int>> size = writeTo(path);
            if (size) expected = *size;
            checkSize = size.has_value();
            return size.has_value();
        },
        expected, checkSize);
}

bool SafeOutput::writeChecked(const std::function<bool(const std::string&)>& writeTo, const _Size<int>& expectedSize,
                              const bool& checkSize) {
    failureReason_.clear();
    if (temporary_.empty()) {
        failureReason_ = "the output was already written";
        return false;
    }
    bool written = false;
    try {
        written = writeTo(temporary_);
    } catch (const std::exception& e) {
        // The caller knows only the output's name.
        throw std::runtime_error(replacedAll(e.what(), temporary_, output_));
    }
    if (!written) {
        failureReason_ = "the writer failed";
        return false;
    }
    if (!readsBack(temporary_, expectedSize, checkSize)) {
        failureReason_ = checkSize ? "the written file does not open again as a " + std::to_string(expectedSize.width) +
                                         " x " + std::to_string(expectedSize.height) + " picture"
                                   : "the written file does not open again as a picture";
        return false;
    }
    replaceOutput();
    return true;
}

// Gives the file the mode the output has (or a new file would get) and
// moves it over the output.
void SafeOutput::replaceOutput() {
    mode_t mode = 0666 & ~currentUmask();
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
    if (::chmod(temporary_.c_str(), mode) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw std::runtime_error("cannot write " + output_ + ": " + std::strerror(errno));
    temporary_.clear();
}

int SafeOutput::removeStaleTemporaries(const std::string& folder, std::time_t olderThanSeconds) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : fs::path(folder), ec)) {
        const std::string name = entry.path().filename().string();
        if (!isTemporaryName(name)) continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (std::time(nullptr) - st.st_mtime < olderThanSeconds) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A living writer holds the lock; one that is gone no longer does.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(entry.path().c_str()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace vusk
