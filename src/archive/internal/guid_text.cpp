#include "archive/internal/guid_text.h"

#include <exception>
#include <iomanip>
#include <sstream>

#include "archive/internal/markers.h"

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

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string guidToString(const std::string& guid) {
    if (guid.size() != guidLength) throw InputError();
    std::ostringstream out;
    out << std::hex << std::nouppercase << std::setfill('0');
    const auto put = [&](std::size_t index) {
        out << std::setw(2) << byteToWord(static_cast<unsigned char>(guid[index]));
    };
    for (std::size_t i : {3, 2, 1, 0}) put(i);
    out << '-';
    for (std::size_t i : {5, 4}) put(i);
    out << '-';
    for (std::size_t i : {7, 6}) put(i);
    out << '-';
    for (std::size_t i = 8; i < guidLength; ++i) put(i);
    return out.str();
}

std::string guidFromString(const std::string& text) {
    if (text.size() != guidTextLength) throw InputError();
    std::string result;
    result.reserve(guidLength);
    try {
        appendLittleEndian(result, readHexField<std::uint32_t>(text, 0, 8), 4);
        appendLittleEndian(result, readHexField<std::uint16_t>(text, 9, 4), 2);
        appendLittleEndian(result, readHexField<std::uint16_t>(text, 14, 4), 2);
        for (std::size_t first = 19; first < guidTextLength; first += 2) {
            appendLittleEndian(result, readHexField<std::uint16_t>(text, first, 2), 1);
        }
    } catch (const std::exception&) {
        throw InputError();
    }
    return result;
}

}  // namespace KX::Internal
