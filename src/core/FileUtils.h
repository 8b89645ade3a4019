// Paths, folders and files. Wide-string arguments are converted to UTF-8
// before they reach the file system. Soft failures come back as false;
// errors of the file system itself (no access, a refused copy, remove or
// rename) raise std::filesystem::filesystem_error, which passes through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ByteStream.h"

namespace vusk {

bool fileExists(const std::string& path);
bool fileExists(const std::wstring& path);
bool isDirectory(const std::string& path);

// Extension without its dot, lower-cased: "photo.JPG" -> "jpg", ".hidden" -> "hidden".
std::string getFileExtension(const std::string& path);
// Last element of the path; "." for a path ending in a separator.
std::string getFileName(const std::string& path);
std::string getFileParentPath(const std::string& path);

// $HOME + "/Desktop/" and $HOME + "/Downloads/" (an empty base without HOME).
std::string getDesktopFolder();
std::string getDownloadsFolder();

// A fresh, uniquely named file in the temporary folder whose name ends in
// suffix. The file is created empty (mode 0600) so that no other process can
// claim the name between this call and the caller's write; the empty string
// when no such file can be made.
std::string getTemporaryFilePath(std::string suffix);

// True when path already is a directory; otherwise creates that one level.
bool ensureDir(const std::string& path);
bool ensureDir(const std::wstring& path);
// Removes a directory with its contents; true when something was removed or
// the path is no directory at all.
bool rmDir(const std::wstring& path);
// False when the path does not exist; otherwise removes it.
bool rmFile(const std::wstring& path);

// Calls callback(entry name, is directory) for every entry of dir whose
// status can be read; false when dir is not a directory.
bool iterateDir(const std::wstring& dir, const std::function<void(const std::wstring&, bool)>& callback);

// Keeps the n most recently written regular files of dir and removes the rest.
void LeaveNLastFilesInDstPath(std::uint64_t n, const std::wstring& dir);

// Copies file into dstDir under its own name, replacing an earlier copy.
bool CopyFileW(const std::wstring& file, const std::wstring& dstDir);
// Last write time in seconds since 1970; false (time untouched) when file is missing.
bool GetFileLastWriteTime(const std::wstring& file, std::int64_t& time);
// Renames file within its folder; false when file is missing or newName is taken.
bool RenameFile(const std::wstring& file, const std::string& newName);

// The whole file into stream: position 0, length the file size, with 16
// bytes of slack behind the data (the buffer is reused when large enough).
// False when the file is missing, cannot be opened or read, or is 2 GiB or
// more.
bool readWholeFile(ByteStream& stream, const std::string& path);
bool readWholeFileW(ByteStream& stream, const std::wstring& path);

// How readFileBounded ended.
enum class BoundedRead { Read, CannotOpen, TooLarge, Failed };

// The file's bytes into bytes, read to its end whatever size it reports (a
// device or a link to one reports none and may never end): TooLarge, with
// bytes emptied, as soon as more than limit bytes have come, so no more than
// limit and one block of 64 KB are ever read. CannotOpen when it does not
// open, Failed when reading fails (a folder).
BoundedRead readFileBounded(const std::string& path, std::uint64_t limit, std::string& bytes);

// a + "/" + b, always with one separator added between them.
std::string appendPathWithString(const std::string& a, const std::string& b);

}  // namespace vusk
