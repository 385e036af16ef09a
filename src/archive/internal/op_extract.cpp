#include "archive/internal/op_extract.h"

#include <algorithm>
#include <utility>

#include "archive/internal/internal_errors.h"
#include "archive/internal/limits.h"
#include "archive/internal/packed_header.h"
#include "io/array_source.h"
#include "io/stream_source.h"

namespace KX::Internal {

OpExtract::OpExtract(std::fstream* archive, const FileEntry& entry,
                     std::shared_ptr<IO::SinkBase> sink)
    : OperationBase(archive, Extract, entry.name), entry(entry), sink(std::move(sink)) {}

OpExtract::~OpExtract() = default;

std::uint32_t OpExtract::progress() const {
    std::uint32_t consumed = 0;
    if (raw) {
        consumed = rawConsumed;
    } else if (decompressor) {
        consumed = decompressor->totalIn();
    }
    return std::min(entry.archivedSize, consumed);
}

void OpExtract::begin() {
    // A stream left failed would not move, or, when it throws, would throw and turn bad;
    // testing first gives InvalidOffset either way and leaves its state as it was.
    if (stream->fail()) throw InvalidOffset();
    stream->seekg(static_cast<std::streamoff>(entry.offset));
    const std::streamoff position = stream->tellg();
    if (position < 0 || static_cast<std::uint32_t>(position) != entry.offset) {
        throw InvalidOffset();
    }

    // A stream source takes a limit of 0 as no limit; an empty entry must read nothing.
    if (entry.archivedSize == 0) {
        source = std::make_unique<IO::ArraySource>(nullptr, 0);
    } else {
        source = std::make_unique<IO::StreamSource>(stream, entry.archivedSize);
    }
    if (inflatesOnExtraction(entry)) {
        decompressor = std::make_unique<Zlib::Decompressor>(source.get(), sink.get());
        raw = false;
    } else {
        buffer.reset(new unsigned char[blockSize]);
        raw = true;
    }
    header = makePackedHeader(entry);
}

bool OpExtract::step() {
    if (!header.empty() && !headerDone) {
        sink->write(reinterpret_cast<const unsigned char*>(header.data()),
                    static_cast<std::uint32_t>(header.size()));
        headerDone = true;
        return false;
    }
    bool done = false;
    if (raw) {
        const std::uint32_t n = source->read(buffer.get(), blockSize);
        rawConsumed += n;
        sink->write(buffer.get(), n);
        done = n < blockSize;
    } else {
        done = decompressor->step();
    }
    // A target whose last bytes are lost on closing is a failed extraction.
    if (done) sink->close();
    return done;
}

}  // namespace KX::Internal
