#include "archive/create_archive.h"

#include <fstream>
#include <vector>

#include "archive/exception.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/file_index.h"
#include "archive/internal/random_guid.h"
#include "archive/internal/trailer.h"
#include "archive/messages.h"
#include "platform/platform.h"

namespace KX {

void createArchive(const std::string& archivePath) {
    // A pipe or a device would block the host or swallow the archive.
    std::ofstream file;
    if (Platform::kindOf(archivePath) != Platform::FileKind::Other) {
        file.open(archivePath, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
    }
    if (!file.is_open()) throw InvalidArchive(archivePath, Messages::outputNotOpened);

    const std::string header = Internal::makeArchiveHeader(Internal::makeRandomGuid());
    std::string indexAndTrailer = Internal::serializeFileIndex({});
    Internal::appendTrailer(indexAndTrailer);

    file << header << indexAndTrailer;
    file.close();
    // A full disk must not pass for a new archive.
    if (!file) throw InvalidArchive(archivePath, Messages::archiveNotWritten);
}

}  // namespace KX
