#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/file_system_error.h"
#include "platform/messages.h"

// The ANSI (...A) functions throughout, so that 8-bit names reach the system as they are.
namespace Platform {

using Internal::fail;
using Internal::hasNul;

namespace {

std::error_code lastError() {
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

std::error_code nulError() {
    return std::error_code(ERROR_INVALID_NAME, std::system_category());
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string nativeForm(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', '\\');
    return native;
}

std::string hostPath(const std::string& text) {
    return genericForm(text);
}

bool followsNativeRule(const std::string& path) {
    std::string levels;
    bool rooted = true;
    if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') {
        levels = path.substr(path.size() > 2 && path[2] == '/' ? 3 : 2);
    } else if (path.compare(0, 2, "//") == 0) {
        const std::size_t end = path.find('/', 2);
        const std::string server = path.substr(2, end == std::string::npos ? end : end - 2);
        // "//./" and "//?/" open the device namespaces, not a server.
        if (!followsWindowsNameRule(server) || server == "." || server == ".." || server == "?") {
            return false;
        }
        levels = end == std::string::npos ? std::string() : path.substr(end + 1);
    } else if (!path.empty() && path[0] == '/') {
        levels = path.substr(1);
    } else {
        levels = path;
        rooted = false;
    }
    return levels.empty() ? rooted : followsWindowsPathRule(levels);
}

std::size_t rootLength(const std::string& path) {
    if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') {
        return path.size() > 2 && path[2] == '/' ? 3 : 2;
    }
    if (path.compare(0, 2, "//") == 0) {
        // "//server/share/": neither the server nor the share can be created as a directory.
        const std::size_t server = path.find('/', 2);
        if (server == std::string::npos) return path.size();
        const std::size_t share = path.find('/', server + 1);
        return share == std::string::npos ? path.size() : share + 1;
    }
    return (!path.empty() && path[0] == '/') ? 1 : 0;
}

// Windows has no permission bits to carry over; the new file inherits the directory's access
// rules as the old one did.
void copyPermissions(const std::string&, const std::string&) {}

bool pathIsFree(const std::string& path) {
    if (hasNul(path)) return true;  // an invalid name
    if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_INVALID_PARAMETER;
}

void renameNoReplace(const std::string& from, const std::string& to) {
    if (hasNul(from) || hasNul(to)) fail(Messages::notRenamed, from, to, nulError());
    // No MOVEFILE_REPLACE_EXISTING: an existing target makes the call fail.
    if (!::MoveFileExA(from.c_str(), to.c_str(), 0))
        fail(Messages::notRenamed, from, to, lastError());
}

namespace {

// An open handle on path that may only be queried: no data access, nothing shared refused.
HANDLE openForQuery(const std::string& path) {
    return ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

FileKind kindOf(const std::string& path) {
    if (hasNul(path)) return FileKind::Missing;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? FileKind::Missing
                                                                                : FileKind::Other;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return FileKind::Other;
    // Device names answer like files; only the handle's type tells.
    const HANDLE file = openForQuery(path);
    if (file == INVALID_HANDLE_VALUE) return FileKind::Other;
    const DWORD type = ::GetFileType(file);
    ::CloseHandle(file);
    return type == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
}

bool sameFile(const std::string& first, const std::string& second) {
    if (hasNul(first) || hasNul(second)) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    const auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        const HANDLE file = openForQuery(path);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool known = ::GetFileInformationByHandle(file, &info) != 0;
        ::CloseHandle(file);
        return known;
    };
    if (!identify(first, a) || !identify(second, b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::string followLinks(const std::string& path) {
    return path;
}

bool namesDevice(const std::string& level) {
    // The name before any extension, as Windows reads it: trailing blanks do not count.
    std::string base = level.substr(0, level.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : devices) {
        if (base == device) return true;
    }
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

bool createExclusive(const std::string& path) {
    if (hasNul(path)) fail(Messages::fileNotCreated, path, nulError());
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
        fail(Messages::fileNotCreated, path,
             std::error_code(static_cast<int>(error), std::system_category()));
    }
    if (!::CloseHandle(file)) {
        const std::error_code error = lastError();
        ::DeleteFileA(path.c_str());  // ours, and nobody knows its name
        fail(Messages::fileNotCreated, path, error);
    }
    return true;
}

void removeFile(const std::string& path) {
    if (hasNul(path)) fail(Messages::fileNotRemoved, path, nulError());
    if (!::DeleteFileA(path.c_str())) fail(Messages::fileNotRemoved, path, lastError());
}

void syncFile(const std::string& path) {
    if (hasNul(path)) fail(Messages::notSynced, path, nulError());
    // FlushFileBuffers needs write access; sharing everything leaves other handles alone.
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(Messages::notSynced, path, lastError());
    const bool flushed = ::FlushFileBuffers(file) != 0;
    const std::error_code error = lastError();
    const bool closed = ::CloseHandle(file) != 0;
    if (!flushed) fail(Messages::notSynced, path, error);
    if (!closed) fail(Messages::notSynced, path, lastError());
}

void syncDirectory(const std::string&) {}

void replaceKeepingBackup(const std::string& target, const std::string& replacement,
                          const std::string& backup) {
    if (hasNul(target) || hasNul(replacement) || hasNul(backup))
        fail(Messages::notReplaced, target, replacement, nulError());
    // A read-only archive cannot be replaced (nor its second name deleted again), though it
    // can be renamed: it takes the two renames below.
    const DWORD attributes = ::GetFileAttributesA(target.c_str());
    const bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    // CreateHardLinkA fails when backup exists, so a backup is never overwritten.
    if (!readOnly && ::CreateHardLinkA(backup.c_str(), target.c_str(), nullptr)) {
        if (::MoveFileExA(replacement.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return;
        }
        ::DeleteFileA(backup.c_str());
    }
    // No hard links here (FAT), or no replacing: two renames, and target back in its place
    // if the second fails. The first fails when backup is taken.
    renameNoReplace(target, backup);
    try {
        renameNoReplace(replacement, target);
    } catch (const std::filesystem::filesystem_error&) {
        ::MoveFileExA(backup.c_str(), target.c_str(), 0);
        throw;
    }
}

std::vector<DirectoryEntry> listDirectory(const std::string& path) {
    if (hasNul(path)) fail(Messages::directoryNotListed, path, nulError());
    // "C:" alone is the current directory of drive C, so no separator goes behind it.
    const bool bare = path.empty() || path.back() == '/' || path.back() == ':';
    const std::string pattern = path + (bare ? "*" : "/*");
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // A drive's root holds no "." and "..": when it is empty, nothing at all is found.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
        fail(Messages::directoryNotListed, path, lastError());
    }
    const std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> handle(search, ::FindClose);
    std::vector<DirectoryEntry> entries;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        DirectoryEntry::Kind kind = DirectoryEntry::File;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or a link to a directory could lead out of the tree or round in it.
            kind = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                       ? DirectoryEntry::Other
                       : DirectoryEntry::Directory;
        }
        entries.push_back({name, kind});
    } while (::FindNextFileA(search, &found));
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES)
        fail(Messages::directoryNotListed, path,
             std::error_code(static_cast<int>(error), std::system_category()));
    return entries;
}

void createDirectory(const std::string& path) {
    if (hasNul(path)) fail(Messages::directoryNotCreated, path, nulError());
    if (::CreateDirectoryA(path.c_str(), nullptr)) return;
    const std::error_code error = lastError();
    if (error.value() != ERROR_ALREADY_EXISTS || !isDirectory(path))
        fail(Messages::directoryNotCreated, path, error);
}

bool queryDirectory(const std::string& path) {
    if (hasNul(path)) return false;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME) {
        return false;
    }
    fail(Messages::directoryNotQueried, path,
         std::error_code(static_cast<int>(error), std::system_category()));
}

bool isDirectory(const std::string& path) {
    if (hasNul(path)) return false;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace Platform
