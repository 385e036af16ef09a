#include "archive/error_protocol.h"

namespace KX {

namespace {

const char* verbOf(Internal::OperationType type) {
    switch (type) {
        case Internal::Add:
            return "Adding ";
        case Internal::Copy:
            return "Copying ";
        case Internal::Delete:
            return "Deleting ";
        case Internal::Extract:
            return "Extracting ";
        case Internal::Rename:
            return "Renaming ";
        default:
            return "";
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ErrorProtocol& protocol) {
    if (protocol.empty()) return out;
    out << "ERROR PROTOCOL\n";
    for (const ErrorProtocolEntry& entry : protocol) {
        out << verbOf(entry.type) << entry.fileName << ": " << entry.message << "\n";
    }
    return out;
}

}  // namespace KX
