#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KX::Internal {

// Entry flags.
constexpr std::uint8_t flagDeflated = 0x01;     // the stored bytes are one zlib stream
constexpr std::uint8_t flagPrePacked = 0x02;    // ... that arrived compressed; kept as it came
constexpr std::uint8_t flagExtraString = 0x08;  // extraString is present
constexpr std::uint8_t flagExtraValue = 0x10;   // extraValue is present
constexpr std::uint8_t flagExtraBlock = 0x20;   // extraBlock is present

constexpr std::uint8_t extraFieldFlags = flagExtraString | flagExtraValue | flagExtraBlock;
constexpr std::size_t extraBlockLength = 16;
// Names and extraString carry a one-byte length in the index.
constexpr std::size_t maxShortStringLength = 255;

// One record of the file index.
struct FileEntry {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t archivedSize = 0;
    std::uint32_t dataSize = 0;
    // What an extraction delivers; computed when the index is read, never stored.
    std::uint32_t originalSize = 0;
    std::uint8_t flags = 0;
    std::string extraString;
    std::string extraBlock;
    std::uint32_t extraValue = 0;
};

// The stored bytes are the add's own zlib stream, which an extraction inflates; a stream taken
// over from a deflated-form file is delivered as it is.
inline bool inflatesOnExtraction(const FileEntry& entry) {
    return (entry.flags & flagDeflated) && !(entry.flags & flagPrePacked);
}

}  // namespace KX::Internal
