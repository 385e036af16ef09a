#pragma once

#include <cstddef>
#include <cstdint>

// The control bytes in front of the archive in a damaged_transaction input, shared with the
// seed maker. Byte 0 holds the choices below; byte 1 the compression level (low four bits,
// taken modulo 11, minus 1) and two flags; bytes 2 and 3 pick entries.
namespace Fuzz::Damaged {

constexpr std::size_t controlLength = 4;

constexpr std::uint8_t extractFlat = 0x01;
constexpr std::uint8_t extractTree = 0x02;
constexpr std::uint8_t renameDelete = 0x04;
constexpr std::uint8_t addInPlaceChoice = 0x08;
constexpr std::uint8_t keepOldVersion = 0x10;
constexpr std::uint8_t useExecute = 0x20;
constexpr std::uint8_t changeGuid = 0x40;
constexpr std::uint8_t extractOne = 0x80;

constexpr std::uint8_t levelUncompressed = 0x10;
constexpr std::uint8_t levelRetry = 0x20;

}  // namespace Fuzz::Damaged
