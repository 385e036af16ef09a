#pragma once

#include <string>

namespace KX {

// Creates (or truncates) archivePath and writes an empty archive with a new random GUID.
// Throws KX::InvalidArchive or KX::OperationError.
void createArchive(const std::string& archivePath);

}  // namespace KX
