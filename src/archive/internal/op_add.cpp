#include "archive/internal/op_add.h"

#include <utility>

#include "archive/exception.h"
#include "archive/internal/byte_codec.h"
#include "archive/internal/limits.h"
#include "archive/internal/packed_header.h"
#include "io/array_source.h"
#include "io/string_sink.h"
#include "zlib/exception.h"

namespace KX::Internal {

namespace {

[[noreturn]] void throwTooLarge() {
    throw OperationError("The archive would grow beyond 4 GiB.");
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
    if (entryStart < 0) throw OperationError("The write position of the archive is unknown.");
    if (entryStart > maxArchiveOffset) throwTooLarge();
    entry.offset = static_cast<std::uint32_t>(entryStart);
    readHeader();
    if (level != 0) entry.flags |= flagDeflated;
}

void OpAdd::readHeader() {
    skip = 0;
    entry.flags = 0;
    entry.extraString.clear();
    entry.extraBlock.clear();
    entry.extraValue = 0;

    // From the first byte, also when a failed attempt read some of it already.
    source->rewind();
    std::string raw(maxPackedHeaderLength, '\0');
    raw.resize(source->read(reinterpret_cast<unsigned char*>(&raw[0]), maxPackedHeaderLength));
    const auto n = static_cast<std::uint32_t>(raw.size());

    // A deflated-form file opens with a zlib stream that holds the header.
    std::string head;
    std::uint32_t consumed = 0;
    bool inflated = false;
    try {
        IO::ArraySource in(reinterpret_cast<const unsigned char*>(raw.data()), n);
        IO::StringSink out(&head);
        Zlib::Decompressor pump(&in, &out);
        pump.run();
        consumed = pump.totalIn();
        inflated = true;
    } catch (const Zlib::Exception&) {
        head = raw;
    }

    if (head.size() < 4 || head.compare(0, packedMagic.size(), packedMagic) != 0) return;
    auto flags = static_cast<std::uint8_t>(head[3]);
    std::size_t at = 4;
    const auto left = [&] { return head.size() - at; };
    // A field cut short means there is no header at all: the whole file is data.
    if (flags & flagExtraString) {
        if (left() != 0 && left() >= 1u + static_cast<unsigned char>(head[at])) {
            entry.extraString = head.substr(at + 1, static_cast<unsigned char>(head[at]));
            at += 1 + entry.extraString.size();
        } else {
            flags = 0;
        }
    }
    if (flags & flagExtraValue) {
        if (left() >= 4) {
            const auto* cursor = reinterpret_cast<const unsigned char*>(head.data() + at);
            std::uint32_t valueLeft = 4;
            get(entry.extraValue, cursor, valueLeft);
            at += 4;
        } else {
            flags = 0;
        }
    }
    if (flags & flagExtraBlock) {
        if (left() >= extraBlockLength) {
            entry.extraBlock = head.substr(at, extraBlockLength);
            at += extraBlockLength;
        } else {
            flags = 0;
        }
    }
    // A header is taken only in a form that extraction gives back: a deflated header must say
    // so (0x01), a plain one must not, and a plain one must carry a field and no 0x02. Any
    // other header would be stripped or turned into another form, and the extracted file
    // would differ from the one added; such a file is data from its first byte.
    // A deflated header stream that holds more than its fields would lose those bytes.
    const bool deflatedForm = (flags & flagDeflated) != 0;
    if (deflatedForm != inflated || (inflated && at != head.size()) ||
        (!inflated && (!(flags & extraFieldFlags) || (flags & flagPrePacked)))) {
        flags = 0;
    }
    if (flags == 0) {
        entry.extraString.clear();
        entry.extraBlock.clear();
        entry.extraValue = 0;
        return;
    }
    if (flags & flagDeflated) {
        state = StartVerify;
        flags |= flagPrePacked;
    }
    // The data begins behind the header as it stands in the file: behind the zlib stream
    // that held it, or behind its plain bytes.
    skip = inflated ? consumed : static_cast<std::uint32_t>(at);
    entry.flags = flags;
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
    // What was written, should the file have shrunk since it was measured.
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
