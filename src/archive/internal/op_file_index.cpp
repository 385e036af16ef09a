#include "archive/internal/op_file_index.h"

#include <string>

#include "archive/exception.h"
#include "archive/internal/file_index.h"
#include "archive/internal/trailer.h"
#include "archive/messages.h"

namespace KX::Internal {

OpFileIndex::OpFileIndex(std::fstream* stream, const std::vector<FileEntry>* newEntries)
    : OperationBase(stream, FileIndex, Messages::fileIndex), newEntries(newEntries) {}

void OpFileIndex::begin() {
    // An unknown position must not be taken for one: the fill would reach up to 4 GiB.
    indexStart = stream->tellp();
    if (indexStart < 0) throw OperationError(Messages::writePositionUnknown);
    stream->seekp(0, std::ios_base::end);
    const std::streamoff fileEnd = stream->tellp();
    if (fileEnd < 0) throw OperationError(Messages::writePositionUnknown);
    // Offsets in the format are 32-bit; so is the room measured here.
    tailSpace = static_cast<std::uint32_t>(fileEnd) - static_cast<std::uint32_t>(indexStart);
    stream->seekp(indexStart);
}

bool OpFileIndex::step() {
    std::string block = serializeFileIndex(*newEntries);
    // The file never shrinks: zero bytes fill up to the old end, so the trailer stays last.
    appendFillAndTrailer(block, tailSpace);
    stream->write(block.data(), static_cast<std::streamsize>(block.size()));
    // Every byte of the version is in the file before anything commits it.
    stream->flush();
    return true;
}

}  // namespace KX::Internal
