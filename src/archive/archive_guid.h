#pragma once

#include <string>

namespace KX {

// Reads the header at the start of an archive file and returns its GUID as text.
// Throws KX::InvalidArchive when the file cannot be opened or holds no valid header.
std::string getArchiveGUID(const std::string& archivePath);

}  // namespace KX
