#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The only code that knows the operating system. Texts are 8-bit and pass unchanged.
// Failures of the file-system calls throw std::filesystem::filesystem_error carrying the
// system's error code.
namespace Platform {

// The text with every '\' written as '/'.
std::string genericForm(const std::string& text);

// A host's path text in generic form as this system reads it: on Windows '\' and '/' both
// separate levels, on POSIX '\' is part of a name and the text stays as it is. Paths that
// the engine derives from a file it also opens (the archive's temporary file and backup)
// must name that same file.
std::string hostPath(const std::string& text);

// The text as the system spells paths: '\' separators on Windows, '/' elsewhere.
std::string nativeForm(const std::string& path);

// One level of a name that may become a path on Windows: not empty, no byte 0x00-0x1F, none
// of < > : " / \ |, no trailing blank or dot. "." and ".." pass; callers refuse them if needed.
bool followsWindowsNameRule(const std::string& level);

// A relative generic path whose every level follows the Windows name rule; no root, a single
// trailing '/' is ignored.
bool followsWindowsPathRule(const std::string& path);

// Length of the root at the start of a generic path: "/" (and on Windows also a drive "C:"
// or "C:/" and a network root "//server"); 0 for a relative path.
std::size_t rootLength(const std::string& path);

// A generic path with "." levels dropped, each name followed by ".." cancelled, repeated and
// trailing separators dropped; "." when nothing is left.
std::string normalize(const std::string& path);

// name appended to the directory dir as one more level.
std::string appendLevel(const std::string& dir, const std::string& name);

// The directory part of a generic path as written: the text up to and including its last
// '/', or a bare drive ("C:"), or empty for the current directory. No level is resolved, so
// a path through a link keeps its directory.
std::string directoryOf(const std::string& path);

// A host directory text in generic form that this system can name. POSIX: every level is a
// non-empty byte string without NUL, an optional leading root. Windows: every level follows the
// Windows name rule after an optional drive ("C:", "C:/"), network root ("//server") or "/".
// A single trailing '/' is ignored on both.
bool followsNativeRule(const std::string& path);

// The description a failed file-system call gives (a filesystem_error's) for a path refused
// as invalid, so that a caller that refuses it before asking reports it in the same words.
std::string describeInvalidPath(const std::string& what, const std::string& path);

// True only when the file system says nothing is there: not found, or the name is invalid.
// Any other answer, including a dangling link or a refused query, counts as existing.
bool pathIsFree(const std::string& path);

// Renames a file, never replacing an existing target; throws on failure.
void renameNoReplace(const std::string& from, const std::string& to);

// Creates an empty file only if nothing at all is under the name, never through a link.
// False when the name is taken; throws on any other failure.
bool createExclusive(const std::string& path);

// Removes a file; throws on failure, a missing file included.
void removeFile(const std::string& path);

// Puts the file's data on the device (fsync, FlushFileBuffers); throws on failure.
void syncFile(const std::string& path);

// Puts the directory's entries on the device, so that a rename in it survives a crash
// (nothing to do on Windows, whose renames are written through); throws on failure.
void syncDirectory(const std::string& directory);

// Swaps the file at replacement in for the file at target, which from then on is reachable
// under backup: a hard link to target under backup first, then one rename that replaces
// target, so that a file is under target at every moment. Where that cannot be done (no hard
// links; on Windows also a read-only target), target is renamed to backup and replacement to
// target, and a failure of the second rename puts target back. The backup is never overwritten: a
// taken backup name fails. Throws on failure; target then still holds the old file and replacement
// the new one.
void replaceKeepingBackup(const std::string& target, const std::string& replacement,
                          const std::string& backup);

// Gives the file at to the permission bits of the file at from (nothing to do on Windows);
// throws on failure.
void copyPermissions(const std::string& from, const std::string& to);

// One entry of a directory listing, as a walk treats it.
struct DirectoryEntry {
    enum Kind { File, Directory, Other };
    std::string name;
    // A link to a regular file counts as a file; a link to a directory, and anything that
    // is neither file nor directory (pipes, sockets, devices), as Other.
    Kind kind;
};

// The entries of a directory in the order the file system delivers them, without "." and
// ".."; throws on failure.
std::vector<DirectoryEntry> listDirectory(const std::string& path);

// Creates one directory; one that exists already is fine, anything else under the name is a
// failure. Throws on failure.
void createDirectory(const std::string& path);

// Creates the directory and every missing level above it; a level that exists but is not
// a directory is a failure. Throws on failure.
void createDirectories(const std::string& path);

// What a path names, following links: nothing (a dangling link included), a regular file, or
// anything else: a directory, a pipe, a device, or something the file system cannot tell.
// Asked without opening the file, so that a pipe or a device is never touched.
enum class FileKind { Missing, Regular, Other };
FileKind kindOf(const std::string& path);

// True when both paths exist and name one file (a link, a second hard link or another
// spelling of the same path included): device and inode, or volume and file index.
bool sameFile(const std::string& first, const std::string& second);

// The path a chain of symbolic links at path leads to, each relative target taken from the
// directory of the link; the path itself when it is no link (always on Windows). Directory
// levels are left as written.
std::string followLinks(const std::string& path);

// True for a level that Windows opens as a device whatever directory it is in: CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ and CONOUT$, in any letter case, alone or
// before an extension. Always false on POSIX, where these are ordinary names.
bool namesDevice(const std::string& level);

// True when the path names a directory (following links), false when nothing or something
// else is there; throws when the file system cannot tell (no permission, a link loop).
bool queryDirectory(const std::string& path);

// True when the path names a directory (following links); false on any failure.
bool isDirectory(const std::string& path);

}  // namespace Platform
