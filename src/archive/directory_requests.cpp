// Requests for whole groups of files, turned into ordinary add and extract requests.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/added_file.h"
#include "archive/exception.h"
#include "archive/file_list.h"
#include "archive/messages.h"
#include "archive/target_file.h"
#include "archive/target_paths.h"
#include "archive/transaction.h"
#include "io/file_error.h"
#include "platform/platform.h"

namespace KX {

namespace {

std::string withSeparator(std::string prefix) {
    if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
    return prefix;
}

// One directory of the walk, given in generic form. Listed names are used as the file
// system gives them: on POSIX a name may hold a '\', which must not become a separator.
void walkDirectory(Transaction& transaction, const std::string& directory, bool recursive,
                   const std::string& namePrefix) {
    if (!directory.empty() && !Platform::followsNativeRule(directory)) {
        throw OperationError(
            std::string(Messages::directoryUnreadable) +
            Platform::describeInvalidPath(Messages::invalidDirectoryName, directory));
    }
    std::vector<Platform::DirectoryEntry> listing;
    try {
        if (directory.empty() || !Platform::queryDirectory(directory)) {
            throw OperationError(Messages::notADirectory);
        }
        listing = Platform::listDirectory(directory);
    } catch (const std::filesystem::filesystem_error& e) {
        throw OperationError(std::string(Messages::directoryUnreadable) + e.what());
    }
    for (const Platform::DirectoryEntry& entry : listing) {
        const std::string path = Platform::appendLevel(directory, entry.name);
        if (entry.kind == Platform::DirectoryEntry::Directory) {
            if (recursive) {
                walkDirectory(transaction, path, recursive, withSeparator(namePrefix + entry.name));
            }
        } else if (entry.kind == Platform::DirectoryEntry::File) {
            auto source = openAddedFile(Platform::nativeForm(path));
            const std::string name = namePrefix + entry.name;
            transaction.addFile(name, source.release(), true);
        }
        // Pipes, sockets, devices and links to directories are skipped: opening a pipe would
        // hang the host, and a directory link could loop or leave the tree.
    }
}

const std::string& nameOf(const FileListEntry& entry) {
    return entry.fileName;
}

const std::string& nameOf(const std::string& name) {
    return name;
}

template <typename Names>
void extractEach(Transaction& transaction, const Names& names, const std::string& targetDirectory,
                 bool keepDirectories) {
    for (const auto& item : names) {
        const std::string& name = nameOf(item);
        const std::string target = keepDirectories
                                       ? makeTargetPathWithDirectories(name, targetDirectory)
                                       : makeFlatTargetPath(name, targetDirectory);
        transaction.checkExtractTarget(target);
        std::unique_ptr<IO::SinkBase> sink;
        try {
            sink = openTargetFile(target);
        } catch (const IO::FileError&) {
            throw OperationError(Messages::targetNotOpened + target);
        }
        transaction.extractFile(name, sink.release());
    }
}

}  // namespace

// Queues an add for every file of directory, and with recursive for every file below it,
// named namePrefix (ending in '\') and the path below directory with '\' between levels.
void Transaction::addDirectory(const std::string& directory, bool recursive,
                               const std::string& namePrefix) {
    walkDirectory(*this, Platform::genericForm(directory), recursive, withSeparator(namePrefix));
}

void Transaction::extractToDirectory(const FileList& entries, const std::string& targetDirectory,
                                     bool keepDirectories) {
    extractEach(*this, entries, targetDirectory, keepDirectories);
}

void Transaction::extractToDirectory(const std::vector<std::string>& names,
                                     const std::string& targetDirectory, bool keepDirectories) {
    extractEach(*this, names, targetDirectory, keepDirectories);
}

}  // namespace KX
