#pragma once

#include <string>

namespace KX::Internal {

// 16 bytes drawn from the process-wide GUID generator. Throws KX::OperationError when the
// system gives no entropy to seed it.
std::string makeRandomGuid();

}  // namespace KX::Internal
