#pragma once

#include <memory>
#include <string>

#include "io/file_source.h"

namespace KX {

// A host's file to add, measured now. Only a regular file (or a link to one) is one: a
// directory, a pipe or a device is refused before it is opened, so that none is stored as
// an empty entry or blocks the host. Throws IO::FileError "Couldn't open file " + path.
std::unique_ptr<IO::FileSource> openAddedFile(const std::string& path);

}  // namespace KX
