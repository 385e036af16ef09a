#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/internal/file_entry.h"

namespace KX::Internal {

// The complete, deflated file-index stream for these records, in their order. The caller
// writes it, then any zero fill and the trailer (trailer.h). Throws KX::OperationError.
std::string serializeFileIndex(const std::vector<FileEntry>& entries);

// The records of an archive's file index, with originalSize computed; sorted by NoCaseLess
// when asked, else in file order; the position the index stream starts at in *indexOffset
// when given. Throws KX::InvalidArchive or KX::BrokenFileIndex.
std::vector<FileEntry> readFileIndex(const std::string& archivePath, bool sorted,
                                     std::int64_t* indexOffset = nullptr);

}  // namespace KX::Internal
