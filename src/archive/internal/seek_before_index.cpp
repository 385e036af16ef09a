#include "archive/internal/seek_before_index.h"

#include <cstdint>

#include "archive/internal/internal_errors.h"
#include "archive/internal/trailer.h"
#include "archive/messages.h"

namespace KX::Internal {

SeekBeforeIndex::SeekBeforeIndex(std::fstream* stream)
    : OperationBase(stream, FileIndex, Messages::seeking) {}

void SeekBeforeIndex::begin() {
    stream->seekg(0, std::ios_base::end);
    const std::streamoff length = stream->tellg();
    if (length < 0) throw InvalidOffset();
    // A file shorter than the trailer fails the seek; the stream throws on that.
    std::uint32_t trailer = 0;
    if (!readTrailer(*stream, length, &trailer)) throw InvalidOffset();
    // The index was read before the seek is queued; only a trailer that would lead before the
    // first byte is refused here.
    if (trailer > length) throw InvalidOffset();
    stream->seekp(length - trailer);
}

}  // namespace KX::Internal
