#include "archive/internal/seek_before_index.h"

#include <cstdint>

#include "archive/internal/byte_codec.h"
#include "archive/internal/markers.h"

namespace KX::Internal {

SeekBeforeIndex::SeekBeforeIndex(std::fstream* stream)
    : OperationBase(stream, FileIndex, "Seeking") {}

void SeekBeforeIndex::begin() {
    stream->seekg(0, std::ios_base::end);
    const std::streamoff length = stream->tellg();
    if (length < 0) throw InvalidOffset();
    // A file shorter than the trailer fails the seek; the stream throws on that.
    stream->seekg(length - 4);
    unsigned char bytes[4];
    stream->read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (stream->gcount() != sizeof bytes) throw InvalidOffset();

    std::uint32_t trailer = 0;
    const unsigned char* cursor = bytes;
    std::uint32_t left = sizeof bytes;
    get(trailer, cursor, left);
    if (trailer > length) throw InvalidOffset();
    stream->seekp(length - trailer);
}

}  // namespace KX::Internal
