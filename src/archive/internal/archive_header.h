#pragma once

#include <cstddef>
#include <string>

namespace KX::Internal {

// The 8 bytes that open every inflated archive header.
extern const std::string archiveMagic;

// Inflated header length: the magic and the 16-byte GUID.
constexpr std::size_t archiveHeaderLength = 24;

// The compressed header stream for a 16-byte GUID. Throws KX::OperationError.
std::string makeArchiveHeader(const std::string& guid);

}  // namespace KX::Internal
