#pragma once

#include <cstdint>
#include <string>

#include "archive/internal/file_entry.h"

namespace KX::Internal {

// The bytes FF A1 D0 that open a packed-file header.
extern const std::string packedMagic;

// The packed-file header an extraction writes in front of the entry's bytes, rebuilt from
// its flags and optional fields; empty when the entry needs none. A Zlib::Exception from
// deflating the header passes through.
std::string makePackedHeader(const FileEntry& entry);

// Takes the packed-file header that opens a file to add into entry: its flags (0x02 added to
// a deflated form's) and fields. firstBytes are the file's first maxPackedHeaderLength bytes
// (limits.h), or all of a shorter file. Returns the bytes the header takes in the file; 0,
// with flags and fields cleared, when the file opens with no header that an extraction would
// give back as it was, so that all of it is data.
std::uint32_t readPackedHeader(const std::string& firstBytes, FileEntry& entry);

}  // namespace KX::Internal
