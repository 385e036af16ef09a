/*
 * Turns a protocol into text, one line per record, with the verb chosen by the record's operation
 * type.
 */
#include "archive/error_protocol.h"

#include "archive/messages.h"

namespace KX {

namespace {

const char* verbOf(Internal::OperationType type) {
    switch (type) {
        case Internal::Add:
            return Messages::adding;
        case Internal::Copy:
            return Messages::copying;
        case Internal::Delete:
            return Messages::deleting;
        case Internal::Extract:
            return Messages::extracting;
        case Internal::Rename:
            return Messages::renaming;
        // A type without a verb still gets its line, which then begins with the file name.
        default:
            return "";
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ErrorProtocol& protocol) {
    if (protocol.empty()) return out;
    out << Messages::protocolTitle;
    for (const ErrorProtocolEntry& entry : protocol) {
        // Nothing is put between verb and name, so any blank there has to be part of the verb.
        out << verbOf(entry.type) << entry.fileName << ": " << entry.message << "\n";
    }
    return out;
}

}  // namespace KX
