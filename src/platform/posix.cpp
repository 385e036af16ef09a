/*
 * Carries out the platform's file-system calls on POSIX. Names holding a NUL are caught before
 * they reach a system call; the other failures are read from errno, which callers turn into an
 * exception or, in the plain queries, into an answer. Since errno is shared by all calls of a
 * thread, an error is captured before any cleanup runs. Replacing a file builds on the
 * non-overwriting rename, which itself falls back to a hard link and an unlink.
 */
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/file_system_error.h"
#include "platform/messages.h"

namespace Platform {

using Internal::fail;
using Internal::hasNul;

namespace {

// Reads errno as it stands, so call it before anything else that may set errno, such as a cleanup
// unlink or close.
std::error_code lastError() {
    return std::error_code(errno, std::system_category());
}

// Gives a name refused here the same code that the system uses for an invalid argument.
std::error_code nulError() {
    return std::error_code(EINVAL, std::system_category());
}

}  // namespace

// A generic path already has '/' between its levels; a '\' still in it is part of a name,
// which POSIX allows.
std::string nativeForm(const std::string& path) {
    return path;
}

// '\' is an ordinary character of POSIX file names: the text names the file as it stands.
std::string hostPath(const std::string& text) {
    return text;
}

// Any level is a non-empty byte string without NUL; POSIX reads repeated separators as one,
// so they make no empty level.
bool followsNativeRule(const std::string& path) {
    return !path.empty() && !hasNul(path);
}

bool pathIsFree(const std::string& path) {
    if (hasNul(path)) return true;  // an invalid name, like EINVAL
    struct stat status;
    // lstat, so that a dangling link counts as taken.
    if (::lstat(path.c_str(), &status) == 0) return false;
    // ENOTDIR arises for "a/b" when "a" is a plain file: nothing can exist below it. Other errors,
    // such as EACCES, leave the question open and count as taken.
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == EINVAL;
}

void renameNoReplace(const std::string& from, const std::string& to) {
    if (hasNul(from) || hasNul(to)) fail(Messages::notRenamed, from, to, nulError());
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    // These three codes lead to the link fallback; any other, EEXIST for a taken target included,
    // is final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        fail(Messages::notRenamed, from, to, lastError());
    // The file system has no RENAME_NOREPLACE; link() refuses an existing target as well.
    if (::link(from.c_str(), to.c_str()) != 0) fail(Messages::notRenamed, from, to, lastError());
    // Between link and unlink the file has both names, so an interruption here leaves an extra
    // name rather than no file.
    if (::unlink(from.c_str()) != 0) {
        const std::error_code error = lastError();
        ::unlink(to.c_str());  // leave the names as they were
        fail(Messages::notRenamed, from, to, error);
    }
}

FileKind kindOf(const std::string& path) {
    if (hasNul(path)) return FileKind::Missing;
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) {
        return S_ISREG(status.st_mode) ? FileKind::Regular : FileKind::Other;
    }
    // A refused query or a link loop lands in Other, so a caller does not mistake an unknown path
    // for an absent one.
    return (errno == ENOENT || errno == ENOTDIR) ? FileKind::Missing : FileKind::Other;
}

bool sameFile(const std::string& first, const std::string& second) {
    struct stat a, b;
    if (hasNul(first) || hasNul(second)) return false;
    if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
    // Inode numbers are unique only within one device, so both fields must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string followLinks(const std::string& path) {
    std::string current = path;
    // As many hops as the system itself follows before it reports a loop.
    for (int hop = 0; hop < 40 && !hasNul(current); ++hop) {
        struct stat status;
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        // The spare 256 bytes cover a link whose reported size is too small, such as 0. A result
        // that fills the buffer may be cut off, so the walk stops at the link instead of following
        // a partial target.
        std::string target(static_cast<std::size_t>(status.st_size) + 256, '\0');
        const ssize_t length = ::readlink(current.c_str(), &target[0], target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) break;
        target.resize(static_cast<std::size_t>(length));
        // A link "dir/a" holding "b" leads to "dir/b"; one holding "/b" replaces the whole path.
        current = target[0] == '/' ? target : directoryOf(current) + target;
    }
    return current;
}

bool namesDevice(const std::string&) {
    return false;
}

bool createExclusive(const std::string& path) {
    if (hasNul(path)) fail(Messages::fileNotCreated, path, nulError());
    // O_EXCL fails on any existing name, a link included; O_NOFOLLOW says so twice.
    const int file =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
        if (errno == EEXIST) return false;
        fail(Messages::fileNotCreated, path, lastError());
    }
    // A failed close is reported as a failed creation, so the new file is removed again.
    if (::close(file) != 0) {
        const std::error_code error = lastError();
        ::unlink(path.c_str());  // ours, and nobody knows its name
        fail(Messages::fileNotCreated, path, error);
    }
    return true;
}

void removeFile(const std::string& path) {
    if (hasNul(path)) fail(Messages::fileNotRemoved, path, nulError());
    if (::unlink(path.c_str()) != 0) fail(Messages::fileNotRemoved, path, lastError());
}

void syncFile(const std::string& path) {
    if (hasNul(path)) fail(Messages::notSynced, path, nulError());
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) fail(Messages::notSynced, path, lastError());
    const bool synced = ::fsync(file) == 0;
    // Saved before close, which may overwrite errno; it has meaning only when fsync failed.
    const std::error_code error = lastError();
    const bool closed = ::close(file) == 0;
    if (!synced) fail(Messages::notSynced, path, error);
    if (!closed) fail(Messages::notSynced, path, lastError());
}

void syncDirectory(const std::string& directory) {
    // directoryOf yields an empty text for a bare file name, and open would reject that.
    const std::string path = directory.empty() ? "." : directory;
    if (hasNul(path)) fail(Messages::notSynced, path, nulError());
    const int file = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file < 0) fail(Messages::notSynced, path, lastError());
    const bool synced = ::fsync(file) == 0;
    const std::error_code error = lastError();
    ::close(file);
    // Some file systems cannot sync a directory at all; their renames are as durable as
    // they get.
    if (!synced && error.value() != EINVAL && error.value() != ENOTSUP)
        fail(Messages::notSynced, path, error);
}

void replaceKeepingBackup(const std::string& target, const std::string& replacement,
                          const std::string& backup) {
    if (hasNul(target) || hasNul(replacement) || hasNul(backup))
        fail(Messages::notReplaced, target, replacement, nulError());
    // link refuses an existing name, so a taken backup gives EEXIST, which is not among the
    // fallback codes below and therefore throws.
    if (::link(target.c_str(), backup.c_str()) == 0) {
        // The one rename that replaces a file: target's old content is safe under backup.
        if (::rename(replacement.c_str(), target.c_str()) == 0) return;
        const std::error_code error = lastError();
        ::unlink(backup.c_str());
        fail(Messages::notReplaced, replacement, target, error);
    }
    // Only codes saying that a hard link cannot be made here, or that the file has reached its
    // link limit (EMLINK), allow the two-step way.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        fail(Messages::notReplaced, target, backup, lastError());
    // Until the next rename succeeds, no file is under target.
    renameNoReplace(target, backup);
    try {
        renameNoReplace(replacement, target);
    } catch (const std::filesystem::filesystem_error&) {
        // A failure to restore is swallowed so that the caller sees why the replacement failed;
        // the old file then remains under backup.
        try {
            renameNoReplace(backup, target);
        } catch (const std::filesystem::filesystem_error&) {
        }
        throw;
    }
}

std::size_t rootLength(const std::string& path) {
    return (!path.empty() && path[0] == '/') ? 1 : 0;
}

void copyPermissions(const std::string& from, const std::string& to) {
    struct stat status;
    if (hasNul(from) || hasNul(to)) fail(Messages::permissionsNotCopied, from, to, nulError());
    // The mask strips the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    if (::stat(from.c_str(), &status) != 0 || ::chmod(to.c_str(), status.st_mode & 07777) != 0)
        fail(Messages::permissionsNotCopied, from, to, lastError());
}

std::vector<DirectoryEntry> listDirectory(const std::string& path) {
    if (hasNul(path)) fail(Messages::directoryNotListed, path, nulError());
    // The handle closes the directory on each way out, the throws inside the loop included.
    const std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(path.c_str()), ::closedir);
    DIR* directory = handle.get();
    if (directory == nullptr) fail(Messages::directoryNotListed, path, lastError());
    std::vector<DirectoryEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error; clearing errno first lets the
        // check after the loop tell them apart.
        errno = 0;
        const dirent* found = ::readdir(directory);
        if (found == nullptr) break;
        const std::string name = found->d_name;
        if (name == "." || name == "..") continue;
        const std::string full = path + (path.empty() || path.back() == '/' ? "" : "/") + name;
        struct stat status;
        if (::lstat(full.c_str(), &status) != 0) fail(Messages::entryNotQueried, full, lastError());
        DirectoryEntry::Kind kind = DirectoryEntry::Other;
        if (S_ISDIR(status.st_mode)) {
            kind = DirectoryEntry::Directory;
        } else if (S_ISREG(status.st_mode)) {
            kind = DirectoryEntry::File;
        } else if (S_ISLNK(status.st_mode) && ::stat(full.c_str(), &status) == 0 &&
                   S_ISREG(status.st_mode)) {
            kind = DirectoryEntry::File;  // links to directories are not walked
        }
        entries.push_back({name, kind});
    }
    if (errno != 0) fail(Messages::directoryNotListed, path, lastError());
    return entries;
}

void createDirectory(const std::string& path) {
    if (hasNul(path)) fail(Messages::directoryNotCreated, path, nulError());
    if (::mkdir(path.c_str(), 0777) == 0) return;
    // Kept because isDirectory makes a call of its own that can change errno.
    const std::error_code error = lastError();
    if (error.value() != EEXIST || !isDirectory(path))
        fail(Messages::directoryNotCreated, path, error);
}

bool queryDirectory(const std::string& path) {
    struct stat status;
    if (hasNul(path)) return false;
    if (::stat(path.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
    // Nothing there is a plain no; other errors leave the answer unknown and throw.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    fail(Messages::directoryNotQueried, path, lastError());
}

// Turns errors into false, which lets createDirectory report its mkdir error instead of one from
// this check.
bool isDirectory(const std::string& path) {
    struct stat status;
    return !hasNul(path) && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace Platform
