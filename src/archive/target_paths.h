#pragma once

#include <string>

namespace KX {

// Where an archived name goes when it is extracted into targetDirectory: directly inside
// it, by the name's last level. Throws KX::OperationError "Could not get base filename.".
std::string makeFlatTargetPath(std::string name, std::string targetDirectory);

// The same below targetDirectory with every level of the name as a subdirectory, which is
// created at once. A name can never lead outside targetDirectory. Throws KX::OperationError
// "Could not create directory structure: " and the failure's description.
std::string makeTargetPathWithDirectories(std::string name, std::string targetDirectory);

}  // namespace KX
