#pragma once

#include <string>

#include "archive/internal/file_entry.h"

namespace KX::Internal {

// The bytes FF A1 D0 that open a packed-file header.
extern const std::string packedMagic;

// The packed-file header an extraction writes in front of the entry's bytes, rebuilt from
// its flags and optional fields; empty when the entry needs none. A Zlib::Exception from
// deflating the header passes through.
std::string makePackedHeader(const FileEntry& entry);

}  // namespace KX::Internal
