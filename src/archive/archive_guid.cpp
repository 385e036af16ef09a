#include "archive/archive_guid.h"

#include <memory>

#include "archive/exception.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/guid_text.h"
#include "io/file_error.h"
#include "io/file_source.h"
#include "io/string_sink.h"
#include "zlib/exception.h"
#include "zlib/run_pump.h"

namespace KX {

std::string getArchiveGUID(const std::string& archivePath) {
    std::string header;
    try {
        auto sink = std::make_unique<IO::StringSink>(&header);
        Zlib::decompressAll(std::make_unique<IO::FileSource>(archivePath, true, 0, 0),
                            std::move(sink));
    } catch (const IO::FileError&) {
        throw InvalidArchive(archivePath, "Could not open archive file.");
    } catch (const Zlib::Exception& e) {
        throw InvalidArchive(archivePath, "Zlib Error: " + e.message);
    }
    if (header.size() != Internal::archiveHeaderLength ||
        header.compare(0, Internal::archiveMagic.size(), Internal::archiveMagic) != 0) {
        throw InvalidArchive(archivePath, "Invalid KX archive header.");
    }
    return Internal::guidToString(header.substr(Internal::archiveMagic.size()));
}

}  // namespace KX
