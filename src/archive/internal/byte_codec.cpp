/*
 * Moves counted runs of bytes between strings and the index format, on the same cursor and count
 * that get advances.
 */
#include "archive/internal/byte_codec.h"

namespace KX::Internal {

void readBytes(std::string& out, std::uint32_t count, const unsigned char*& cursor,
               std::uint32_t& left) {
    // Tested before anything changes, so a failed read leaves out, cursor and left as they were.
    if (left < count) throw InputError();
    out.assign(reinterpret_cast<const char*>(cursor), count);
    cursor += count;
    left -= count;
}

void readShortString(std::string& out, const unsigned char*& cursor, std::uint32_t& left) {
    std::uint8_t length = 0;
    get(length, cursor, left);
    readBytes(out, length, cursor, left);
}

void appendShortString(std::string& out, const std::string& s) {
    out.push_back(static_cast<char>(s.size() & 0xFF));
    out += s;
}

}  // namespace KX::Internal
