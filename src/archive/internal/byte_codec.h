#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/internal/internal_errors.h"

// Little-endian integers and short strings, for every reader and writer of the archive
// format. Readers work on a cursor into bytes held in memory and the count of bytes left
// from it; a read that needs more bytes than are left throws InputError.
namespace KX::Internal {

template <typename Value>
void put(std::string& out, Value value) {
    for (std::size_t i = 0; i < sizeof(Value); ++i) {
        out.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i) & 0xFF));
    }
}

template <typename Value>
void get(Value& out, const unsigned char*& cursor, std::uint32_t& left) {
    if (left < sizeof(Value)) throw InputError();
    Value value = 0;
    for (std::size_t i = 0; i < sizeof(Value); ++i) {
        value = static_cast<Value>(value | static_cast<Value>(cursor[i]) << (8 * i));
    }
    out = value;
    cursor += sizeof(Value);
    left -= sizeof(Value);
}

void readBytes(std::string& out, std::uint32_t count, const unsigned char*& cursor,
               std::uint32_t& left);
// A length byte, then that many bytes.
void readShortString(std::string& out, const unsigned char*& cursor, std::uint32_t& left);
// Writes the low 8 bits of the length, then the bytes; callers keep s to 255 bytes.
void appendShortString(std::string& out, const std::string& s);

}  // namespace KX::Internal
