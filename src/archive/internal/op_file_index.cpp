#include "archive/internal/op_file_index.h"

#include <string>

#include "archive/internal/byte_codec.h"
#include "archive/internal/file_index.h"

namespace KX::Internal {

OpFileIndex::OpFileIndex(std::fstream* stream, const std::vector<FileEntry>* newEntries)
    : OperationBase(stream, FileIndex, "File index"), newEntries(newEntries) {}

void OpFileIndex::begin() {
    const std::streamoff indexStart = stream->tellp();
    stream->seekp(0, std::ios_base::end);
    const std::streamoff fileEnd = stream->tellp();
    // Offsets in the format are 32-bit; so is the room measured here.
    tailSpace = static_cast<std::uint32_t>(fileEnd) - static_cast<std::uint32_t>(indexStart);
    stream->seekp(indexStart);
}

bool OpFileIndex::step() {
    std::string block = serializeFileIndex(*newEntries);
    const auto indexLength = static_cast<std::uint32_t>(block.size());
    // The file never shrinks: zero bytes fill up to the old end, so the trailer stays last.
    if (tailSpace > indexLength + 4) block.append(tailSpace - indexLength - 4, '\0');
    put(block, static_cast<std::uint32_t>(block.size() + 4));
    stream->write(block.data(), static_cast<std::streamsize>(block.size()));
    return true;
}

}  // namespace KX::Internal
