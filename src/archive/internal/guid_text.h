#pragma once

#include <cstdint>
#include <string>

namespace KX::Internal {

// Text form of a 16-byte GUID: 35 lowercase characters, groups of 8, 4, 4 and 16 digits
// joined by '-'; the first three groups are the little-endian numbers at bytes 0 to 7.
// Throws KX::Internal::InputError unless guid holds 16 bytes.
std::string guidToString(const std::string& guid);

// The 16 bytes of a GUID text. Digits of either case are read; the separators are not
// examined. Throws KX::Internal::InputError for a text that is not 35 characters long or a
// field that holds no number.
std::string guidFromString(const std::string& text);

// Widens a byte so that a stream prints it as a number, not as a character.
inline std::uint16_t byteToWord(unsigned char byte) {
    return byte;
}

}  // namespace KX::Internal
