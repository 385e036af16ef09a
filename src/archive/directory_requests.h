#pragma once

#include <string>

#include "archive/exception.h"
#include "archive/file_list.h"
#include "archive/target_paths.h"
#include "archive/transaction.h"
#include "io/file_error.h"
#include "io/file_sink.h"

// Requests for whole groups of files, turned into ordinary add and extract requests.
namespace KX {

namespace Internal {
inline const std::string& nameOf(const FileListEntry& entry) {
    return entry.fileName;
}
inline const std::string& nameOf(const std::string& name) {
    return name;
}
}  // namespace Internal

// Queues one extract request for every name of the range (file-list entries or texts),
// each into its target file inside targetDirectory, which is created or truncated now.
template <typename Iterator>
void Transaction::extractToDirectory(Iterator first, Iterator last,
                                     const std::string& targetDirectory, bool keepDirectories) {
    for (; first != last; ++first) {
        const std::string& name = Internal::nameOf(*first);
        const std::string target = keepDirectories
                                       ? makeTargetPathWithDirectories(name, targetDirectory)
                                       : makeFlatTargetPath(name, targetDirectory);
        checkExtractTarget(target);
        IO::FileSink* sink = nullptr;
        try {
            sink = new IO::FileSink(target, true, false);
        } catch (const IO::FileError&) {
            throw OperationError("Could not open " + target);
        }
        extractFile(name, sink);
    }
}

}  // namespace KX
