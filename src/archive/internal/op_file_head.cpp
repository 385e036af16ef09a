#include "archive/internal/op_file_head.h"

#include <utility>

#include "archive/internal/archive_header.h"
#include "archive/messages.h"

namespace KX::Internal {

OpFileHead::OpFileHead(std::fstream* stream, std::string guid)
    : OperationBase(stream, FileHead, Messages::fileHeader), guid(std::move(guid)) {}

void OpFileHead::begin() {
    // An earlier operation on this stream may have left it failed or at its end.
    stream->clear();
    stream->seekp(0);
}

bool OpFileHead::step() {
    const std::string header = makeArchiveHeader(guid);
    stream->write(header.data(), static_cast<std::streamsize>(header.size()));
    return true;
}

}  // namespace KX::Internal
