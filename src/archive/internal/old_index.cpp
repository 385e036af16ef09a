/*
 * Holds in memory what an update in place writes over, and puts it back on request. keep has to
 * come first, since both restore methods work from the bytes and the offset it stored. Failed
 * reads and writes are noticed only as exceptions, so the stream needs its exceptions switched on.
 */
#include "archive/internal/old_index.h"

#include <cstddef>

#include "archive/internal/limits.h"
#include "archive/internal/trailer.h"
#include "archive/messages.h"

namespace KX::Internal {

namespace {

// The index bytes at position at, with the zero fill up to the end of the file and the
// trailer, as the file-index operation writes them; false on any failure.
bool writeIndexAt(std::fstream& archive, std::int64_t at, const std::string& indexBytes) noexcept {
    try {
        // Error bits left by an earlier failure would make the seek and the write fail too.
        archive.clear();
        archive.seekp(0, std::ios_base::end);
        const std::streamoff end = archive.tellp();
        if (end < 0) return false;
        // A file cut short behind the transaction's back has no room to fill.
        const std::int64_t room = end > at ? end - at : 0;
        // The cast below would cut a longer room to 32 bits.
        if (room > maxArchiveOffset) return false;
        std::string block = indexBytes;
        appendFillAndTrailer(block, static_cast<std::uint32_t>(room));
        archive.seekp(at);
        archive.write(block.data(), static_cast<std::streamsize>(block.size()));
        archive.flush();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void OldIndex::keep(std::fstream& archive, std::int64_t offset, std::uint32_t headerLength,
                    bool keepHeader) {
    indexOffset = offset;
    archive.seekg(0, std::ios_base::end);
    const std::streamoff end = archive.tellg();
    if (end < offset + trailerLength)
        throw std::ios_base::failure(Messages::archiveShorterThanIndex);
    // The old trailer is left out, as writeIndexAt appends one made for the place it writes to.
    indexBytes.resize(static_cast<std::size_t>(end - offset - trailerLength));
    archive.seekg(offset);
    archive.read(&indexBytes[0], static_cast<std::streamsize>(indexBytes.size()));
    header.clear();
    if (keepHeader) {
        header.resize(headerLength);
        archive.seekg(0);
        archive.read(&header[0], static_cast<std::streamsize>(header.size()));
    }
}

OldIndex::Restored OldIndex::restoreIndex(std::fstream& archive,
                                          std::int64_t dataEnd) const noexcept {
    // With the old index at 5000 and added data ending at 8000, 8000 is tried first, then 5000.
    // Without added data the first try is already at 5000, so no second follows.
    if (writeIndexAt(archive, dataEnd > indexOffset ? dataEnd : indexOffset, indexBytes)) {
        return Restored::Yes;
    }
    if (dataEnd > indexOffset && writeIndexAt(archive, indexOffset, indexBytes)) {
        return Restored::WithoutAdds;
    }
    return Restored::No;
}

bool OldIndex::restoreHeader(std::fstream& archive) const noexcept {
    // Empty when keep was not asked to save the header; having nothing to put back counts as
    // success.
    if (header.empty()) return true;
    try {
        archive.clear();
        archive.seekp(0);
        archive.write(header.data(), static_cast<std::streamsize>(header.size()));
        archive.flush();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace KX::Internal
