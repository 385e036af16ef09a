#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace KX {

// One stored file as a host sees it.
struct FileListEntry {
    std::string fileName;
    std::uint32_t originalSize;  // bytes an extraction delivers
    std::uint32_t archivedSize;  // bytes stored in the archive
};

// The entries of an archive's file index at one moment, in case-insensitive name order.
using FileList = std::vector<FileListEntry>;

// Reads the archive's file index. Throws KX::InvalidArchive or KX::BrokenFileIndex.
FileList getArchiveFileList(const std::string& archivePath);

// A text listing: a header with a rule, then one line per entry in the same columns.
std::ostream& printFileListHeader(std::ostream& out);
std::ostream& operator<<(std::ostream& out, const FileListEntry& entry);

}  // namespace KX
