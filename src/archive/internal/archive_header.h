#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KX::Internal {

// The 8 bytes that open every inflated archive header.
extern const std::string archiveMagic;

// Inflated header length: the magic and the 16-byte GUID.
constexpr std::size_t archiveHeaderLength = 24;

// The compressed header stream for a 16-byte GUID. Throws KX::OperationError.
std::string makeArchiveHeader(const std::string& guid);

struct ArchiveHeader {
    std::string guid;  // 16 bytes
    // The bytes the header's stream takes at the start of the file.
    std::uint32_t streamLength;
};

// Reads the header at the start of an archive file. Throws KX::InvalidArchive when the file
// cannot be opened or holds no valid header.
ArchiveHeader readArchiveHeader(const std::string& archivePath);

}  // namespace KX::Internal
