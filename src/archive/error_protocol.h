#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "archive/internal/operation_type.h"

namespace KX {

// One problem of a transaction with a single name; the transaction goes on.
struct ErrorProtocolEntry {
    Internal::OperationType type;
    std::string fileName;  // the archived name, operation name or path concerned
    std::string message;
};

// A transaction's problems in the order they arose; only ever appended to.
using ErrorProtocol = std::vector<ErrorProtocolEntry>;

// "ERROR PROTOCOL\n", then one line per record; nothing at all for an empty protocol.
std::ostream& operator<<(std::ostream& out, const ErrorProtocol& protocol);

}  // namespace KX
