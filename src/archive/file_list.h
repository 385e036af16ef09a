#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KX {

// One stored file as a host sees it.
struct FileListEntry {
    std::string fileName;
    std::uint32_t originalSize;
    std::uint32_t archivedSize;
};

// The entries of an archive's file index at one moment, in case-insensitive name order.
using FileList = std::vector<FileListEntry>;

}  // namespace KX
