#include "archive/internal/archive_header.h"

#include <memory>

#include "archive/exception.h"
#include "io/string_sink.h"
#include "io/string_source.h"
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
        throw OperationError("Zlib error: " + e.message);
    }
    return result;
}

}  // namespace KX::Internal
