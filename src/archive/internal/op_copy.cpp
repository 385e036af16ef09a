#include "archive/internal/op_copy.h"

#include <algorithm>

#include "archive/exception.h"
#include "archive/internal/internal_errors.h"
#include "archive/internal/limits.h"
#include "archive/messages.h"

namespace KX::Internal {

OpCopy::OpCopy(std::fstream* archive, std::fstream* output, const FileEntry& entry,
               std::vector<FileEntry>* newEntries)
    : OperationBase(archive, Copy, entry.name),
      output(output),
      entry(entry),
      newEntries(newEntries) {}

OpCopy::~OpCopy() = default;

void OpCopy::begin() {
    // A copy that failed starts again from its first byte.
    copied = 0;
    newStart = output->tellp();
    if (newStart < 0) throw OperationError(Messages::outputPositionUnknown);
    // The record could not describe bytes beyond the first 4 GiB.
    if (newStart + entry.archivedSize > maxArchiveOffset) {
        throw OperationError(Messages::beyond4GiB);
    }
    stream->seekg(static_cast<std::streamoff>(entry.offset));
    if (!buffer) buffer.reset(new unsigned char[blockSize]);
}

bool OpCopy::step() {
    // Set by the short read of an earlier attempt: the old archive cannot deliver the rest.
    if (stream->eof()) throw EndOfFile();
    const std::uint32_t n = std::min(blockSize, entry.archivedSize - copied);
    if (n != 0) {
        char* block = reinterpret_cast<char*>(buffer.get());
        stream->read(block, static_cast<std::streamsize>(n));
        const std::streamsize got = stream->gcount();
        output->write(block, got);
        copied += static_cast<std::uint32_t>(got);
    }
    if (copied < entry.archivedSize) return false;

    entry.offset = static_cast<std::uint32_t>(newStart);
    newEntries->push_back(entry);
    buffer.reset();
    return true;
}

}  // namespace KX::Internal
