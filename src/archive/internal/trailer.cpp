/*
 * Builds an archive's closing bytes in memory and reads the trailer back from a stream.
 */
#include "archive/internal/trailer.h"

#include "archive/internal/byte_codec.h"

namespace KX::Internal {

void appendTrailer(std::string& block) {
    put(block, static_cast<std::uint32_t>(block.size() + trailerLength));
}

void appendFillAndTrailer(std::string& block, std::uint32_t room) {
    const auto length = static_cast<std::uint32_t>(block.size());
    // A 100-byte block with room 150 gets 46 zeros and a trailer of 150; with room 102 it gets no
    // zeros and a trailer of 104.
    if (room > length + trailerLength) block.append(room - length - trailerLength, '\0');
    appendTrailer(block);
}

bool readTrailer(std::istream& stream, std::int64_t length, std::uint32_t* trailer) {
    unsigned char bytes[trailerLength] = {};  // zeros, not garbage, if the read fails
    // A length under 4 gives a negative position, and the seek fails.
    stream.seekg(length - trailerLength);
    stream.read(reinterpret_cast<char*>(bytes), trailerLength);
    const bool complete = stream.gcount() == trailerLength;
    const unsigned char* cursor = bytes;
    std::uint32_t left = trailerLength;
    get(*trailer, cursor, left);
    return complete;
}

}  // namespace KX::Internal
