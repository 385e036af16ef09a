#include "archive/internal/archive_header.h"

#include <cstdint>
#include <fstream>
#include <memory>

#include "archive/exception.h"
#include "archive/messages.h"
#include "io/sink_base.h"
#include "io/stream_source.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "platform/platform.h"
#include "zlib/decompressor.h"
#include "zlib/exception.h"
#include "zlib/run_pump.h"

namespace KX::Internal {

const std::string archiveMagic("\xFF\xA1\xD0\x31\x4B\x58\x00\x02", 8);

std::string makeArchiveHeader(const std::string& guid) {
    std::string result;
    try {
        Zlib::compressAll(std::make_unique<IO::StringSource>(archiveMagic + guid),
                          std::make_unique<IO::StringSink>(&result), -1);
    } catch (const Zlib::Exception& e) {
        throw OperationError(Messages::zlibError + e.message);
    }
    return result;
}

namespace {

// Collects the inflated header and refuses more bytes than a header has: a stream that
// inflates far beyond it is stopped after one block instead of being held whole.
class HeaderSink : public IO::SinkBase {
  public:
    HeaderSink(std::string* header, const std::string& archivePath)
        : header(header), archivePath(archivePath) {}

    void write(const unsigned char* buffer, std::uint32_t count) override {
        if (count > Internal::archiveHeaderLength - header->size()) {
            throw InvalidArchive(archivePath, Messages::invalidHeader);
        }
        header->append(reinterpret_cast<const char*>(buffer), count);
    }

  private:
    std::string* header;
    const std::string& archivePath;
};

}  // namespace

ArchiveHeader readArchiveHeader(const std::string& archivePath) {
    std::string header;
    std::uint32_t streamLength = 0;
    // Only a regular file is an archive; asked first, so that a pipe cannot block the host.
    // The archive may be longer than the 4 GiB a file to add may be.
    std::ifstream file;
    if (Platform::kindOf(archivePath) == Platform::FileKind::Regular) {
        file.open(archivePath, std::ios_base::in | std::ios_base::binary);
    }
    if (!file.is_open()) throw InvalidArchive(archivePath, Messages::archiveNotOpened);
    try {
        IO::StreamSource source(&file, 0);
        HeaderSink sink(&header, archivePath);
        Zlib::Decompressor pump(&source, &sink);
        pump.run();
        streamLength = pump.totalIn();
    } catch (const Zlib::Exception& e) {
        // A read error ends the input early too; it is no fault of the header.
        if (file.bad()) throw InvalidArchive(archivePath, Messages::archiveNotOpened);
        throw InvalidArchive(archivePath, Messages::headerZlibError + e.message);
    }
    if (header.size() != archiveHeaderLength ||
        header.compare(0, archiveMagic.size(), archiveMagic) != 0) {
        throw InvalidArchive(archivePath, Messages::invalidHeader);
    }
    return ArchiveHeader{header.substr(archiveMagic.size()), streamLength};
}

}  // namespace KX::Internal
