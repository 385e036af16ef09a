#pragma once

#include <string>

namespace KX::Internal {

// 16 bytes drawn from the process-wide GUID generator.
std::string makeRandomGuid();

}  // namespace KX::Internal
