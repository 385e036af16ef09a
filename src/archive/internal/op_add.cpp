#include "archive/internal/op_add.h"

#include <utility>

#include "archive/exception.h"
#include "archive/internal/limits.h"
#include "archive/internal/packed_header.h"
#include "archive/messages.h"

namespace KX::Internal {

namespace {

[[noreturn]] void throwTooLarge() {
    throw OperationError(Messages::beyond4GiB);
}

}  // namespace

// The stream at its write position as a sink. It refuses a write that would end past the
// 32-bit limit before any of its bytes reach the file, so that the index never has to hold
// a wrapped offset or size.
class OpAdd::ArchiveSink : public IO::SinkBase {
  public:
    ArchiveSink(std::fstream* stream, std::int64_t position)
        : stream(stream), start(position), end(position) {}

    void write(const unsigned char* buffer, std::uint32_t count) override {
        if (end + count > maxArchiveOffset) throwTooLarge();
        stream->write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(count));
        end += count;
    }

    std::uint32_t written() const { return static_cast<std::uint32_t>(end - start); }

  private:
    std::fstream* stream;
    std::int64_t start;
    std::int64_t end;
};

OpAdd::OpAdd(std::fstream* stream, const std::string& name,
             std::shared_ptr<IO::PredictableSource> source, std::vector<FileEntry>* newEntries,
             std::int32_t level)
    : OperationBase(stream, OperationType::Add, name),
      source(std::move(source)),
      newEntries(newEntries),
      level(level) {
    entry.name = name;
}

OpAdd::~OpAdd() = default;

void OpAdd::begin() {
    state = StartCompress;
    entryStart = static_cast<std::int64_t>(stream->tellp());
    if (entryStart < 0) throw OperationError(Messages::writePositionUnknown);
    if (entryStart > maxArchiveOffset) throwTooLarge();
    entry.offset = static_cast<std::uint32_t>(entryStart);
    readHeader();
    if (level != 0) entry.flags |= flagDeflated;
}

void OpAdd::readHeader() {
    // From the first byte, also when a failed attempt read some of it already.
    source->rewind();
    std::string first(maxPackedHeaderLength, '\0');
    first.resize(source->read(reinterpret_cast<unsigned char*>(&first[0]), maxPackedHeaderLength));
    skip = readPackedHeader(first, entry);
    // A deflated form is verified before it is stored as it comes.
    if (entry.flags & flagPrePacked) state = StartVerify;
}

bool OpAdd::step() {
    switch (state) {
        case StartVerify:
            startVerify();
            verifyStep();
            return false;
        case Verifying:
            verifyStep();
            return false;
        case StartCopy:
            startCopy();
            copyChunk();
            return false;
        case Copying:
            copyChunk();
            return false;
        case StartCompress:
            startCompress();
            compressStep();
            return false;
        case Compressing:
            compressStep();
            return false;
        case Finish:
            newEntries->push_back(entry);
            return true;
    }
    return false;
}

void OpAdd::startVerify() {
    source->rewind();
    source->skip(skip);
    entry.archivedSize = source->remaining();
    verifier = std::make_unique<Zlib::Decompressor>(source.get(), &nullSink);
    state = Verifying;
}

void OpAdd::verifyStep() {
    if (!verifier->step()) return;
    entry.dataSize = verifier->totalOut();
    state = StartCopy;
}

void OpAdd::startCopy() {
    source->rewind();
    source->skip(skip);
    entry.archivedSize = source->remaining();
    archiveSink = std::make_unique<ArchiveSink>(stream, entryStart);
    state = Copying;
}

void OpAdd::copyChunk() {
    if (copyBlock() != 0) return;
    // The bytes written are the entry; a file source that delivers fewer than measured throws.
    entry.archivedSize = archiveSink->written();
    state = Finish;
}

void OpAdd::startCompress() {
    source->rewind();
    source->skip(skip);
    archiveSink = std::make_unique<ArchiveSink>(stream, entryStart);
    // Level 0 stores the bytes as they are: a zlib stream of stored blocks would need 0x01,
    // and 0x01 at level 0 is what tells an extraction to copy rather than inflate.
    if (level != 0) {
        compressor = std::make_unique<Zlib::Compressor>(source.get(), archiveSink.get(), level);
    }
    state = Compressing;
}

void OpAdd::compressStep() {
    if (!compressor) {
        if (copyBlock() != 0) return;
        entry.archivedSize = archiveSink->written();
        entry.dataSize = entry.archivedSize;
        state = Finish;
        return;
    }
    if (!compressor->step()) return;
    entry.archivedSize = compressor->totalOut();
    entry.dataSize = compressor->totalIn();
    state = Finish;
}

std::uint32_t OpAdd::copyBlock() {
    // Held only for the step: a transaction may queue many adds.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
    const std::uint32_t n = source->read(buffer.get(), blockSize);
    archiveSink->write(buffer.get(), n);
    return n;
}

std::uint32_t OpAdd::progress() const {
    const std::uint32_t size = source->size();
    switch (state) {
        case StartVerify:
        case StartCompress:
            return skip;
        case Verifying:
            return skip + verifier->totalIn() / 2;
        case StartCopy:
            return skip + (size - skip) / 2;
        case Copying:
            return skip + (size - skip) / 2 + (size - skip - source->remaining()) / 2;
        case Compressing:
            return skip + (compressor ? compressor->totalIn() : archiveSink->written());
        case Finish:
            return size;
    }
    return 0;
}

bool OpAdd::recover() {
    stream->clear();
    if (entryStart < 0) return true;
    try {
        stream->seekp(static_cast<std::streamoff>(entryStart), std::ios_base::beg);
    } catch (const std::ios_base::failure&) {
        // The runner puts the next operation where this one began all the same.
        stream->clear();
    }
    return true;
}

}  // namespace KX::Internal
