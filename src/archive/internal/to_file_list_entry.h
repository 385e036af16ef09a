#pragma once

#include "archive/file_list.h"
#include "archive/internal/file_entry.h"

namespace KX::Internal {

// A record of the file index as a host sees it.
inline FileListEntry ToFileListEntry(const FileEntry& entry) {
    return FileListEntry{entry.name, entry.originalSize, entry.archivedSize};
}

}  // namespace KX::Internal
