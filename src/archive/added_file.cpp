/*
 * Checks the kind of the path before constructing the source, so a refused path never reaches the
 * FileSource constructor.
 */
#include "archive/added_file.h"

#include "io/file_error.h"
#include "io/messages.h"
#include "platform/platform.h"

namespace KX {

std::unique_ptr<IO::FileSource> openAddedFile(const std::string& path) {
    if (Platform::kindOf(path) != Platform::FileKind::Regular) {
        throw IO::FileError(IO::Messages::sourceNotOpened + path);
    }
    return std::make_unique<IO::FileSource>(path, true, 0, 0);
}

}  // namespace KX
