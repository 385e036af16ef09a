#include "archive/internal/guid_text.h"

#include <cstddef>
#include <exception>
#include <iomanip>
#include <sstream>

#include "archive/internal/byte_codec.h"
#include "archive/internal/internal_errors.h"

namespace KX::Internal {

namespace {

constexpr std::size_t guidLength = 16;
constexpr std::size_t guidTextLength = 35;

// Reads one hexadecimal field the way formatted stream extraction does: leading blanks
// skipped, digits of either case, stopping at the first character that cannot continue.
template <typename Number>
Number readHexField(const std::string& text, std::size_t first, std::size_t length) {
    std::istringstream field(text.substr(first, length));
    field.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    Number value = 0;
    field >> std::hex >> value;
    return value;
}

}  // namespace

std::string guidToString(const std::string& guid) {
    if (guid.size() != guidLength) throw InputError();
    const auto* cursor = reinterpret_cast<const unsigned char*>(guid.data());
    std::uint32_t left = guidLength;
    std::uint32_t first = 0;
    std::uint16_t second = 0;
    std::uint16_t third = 0;
    get(first, cursor, left);
    get(second, cursor, left);
    get(third, cursor, left);
    std::ostringstream out;
    out << std::hex << std::nouppercase << std::setfill('0');
    out << std::setw(8) << first << '-' << std::setw(4) << second << '-' << std::setw(4) << third
        << '-';
    while (left > 0) {
        std::uint8_t byte = 0;
        get(byte, cursor, left);
        out << std::setw(2) << byteToWord(byte);
    }
    return out.str();
}

std::string guidFromString(const std::string& text) {
    if (text.size() != guidTextLength) throw InputError();
    std::string result;
    result.reserve(guidLength);
    try {
        put(result, readHexField<std::uint32_t>(text, 0, 8));
        put(result, readHexField<std::uint16_t>(text, 9, 4));
        put(result, readHexField<std::uint16_t>(text, 14, 4));
        // Two digits read as a byte would be one character; read as a number, the low byte.
        for (std::size_t first = 19; first < guidTextLength; first += 2) {
            put(result, static_cast<std::uint8_t>(readHexField<std::uint16_t>(text, first, 2)));
        }
    } catch (const std::exception&) {
        throw InputError();
    }
    return result;
}

}  // namespace KX::Internal
