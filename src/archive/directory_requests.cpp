#include "archive/directory_requests.h"

#include <filesystem>

#include "io/file_source.h"
#include "platform/platform.h"

namespace KX {

// Queues an add for every file of directory, and with recursive for every file below it,
// named namePrefix (ending in '\') and the path below directory with '\' between levels.
void Transaction::addDirectory(const std::string& directoryText, bool recursive,
                               const std::string& prefixText) {
    std::string directory = directoryText;
    std::string namePrefix = prefixText;
    directory = Platform::genericForm(directory);
    if (!namePrefix.empty() && namePrefix.back() != '\\') namePrefix += '\\';
    std::vector<Platform::DirectoryEntry> listing;
    try {
        if (!directory.empty() && !Platform::followsNativeRule(directory)) {
            throw std::filesystem::filesystem_error(
                "Invalid directory name", directory,
                std::make_error_code(std::errc::invalid_argument));
        }
        if (directory.empty() || !Platform::isDirectory(directory)) {
            throw OperationError("Supplied path is not a valid directory.");
        }
        listing = Platform::listDirectory(directory);
    } catch (const std::filesystem::filesystem_error& e) {
        throw OperationError(std::string("Failed to read the directory contents: ") + e.what());
    }
    for (const Platform::DirectoryEntry& entry : listing) {
        const std::string path = Platform::nativeForm(Platform::appendLevel(directory, entry.name));
        if (entry.kind == Platform::DirectoryEntry::Directory) {
            if (recursive) addDirectory(path, recursive, namePrefix + entry.name);
        } else if (entry.kind == Platform::DirectoryEntry::File) {
            addFile(namePrefix + entry.name, new IO::FileSource(path, true, 0, 0), true);
        }
        // Pipes, sockets, devices and links to directories are skipped: opening a pipe would
        // hang the host, and a directory link could loop or leave the tree.
    }
}

}  // namespace KX
