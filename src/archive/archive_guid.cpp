/*
 * Formats the GUID field of the header that readArchiveHeader returns; exceptions pass through to
 * the caller.
 */
#include "archive/archive_guid.h"

#include "archive/internal/archive_header.h"
#include "archive/internal/guid_text.h"

namespace KX {

std::string getArchiveGUID(const std::string& archivePath) {
    return Internal::guidToString(Internal::readArchiveHeader(archivePath).guid);
}

}  // namespace KX
