#include "archive/internal/packed_header.h"

#include <memory>

#include "archive/internal/byte_codec.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "zlib/run_pump.h"

namespace KX::Internal {

const std::string packedMagic("\xFF\xA1\xD0", 3);

std::string makePackedHeader(const FileEntry& entry) {
    std::uint8_t flags = entry.flags;
    const bool inflatedOnExtraction = (flags & flagDeflated) && !(flags & flagPrePacked);
    // An add's own zlib stream is inflated on extraction, so the file had no deflated form;
    // a stream taken over from a deflated-form file is delivered as it is, behind its header.
    flags = static_cast<std::uint8_t>(inflatedOnExtraction ? flags & ~flagDeflated
                                                           : flags & ~flagPrePacked);
    std::string header = packedMagic;
    header.push_back(static_cast<char>(flags));
    if (entry.flags & flagExtraString) appendShortString(header, entry.extraString);
    if (entry.flags & flagExtraValue) put(header, entry.extraValue);
    if (entry.flags & flagExtraBlock) header += entry.extraBlock;

    if (flags & flagDeflated) {
        std::string deflated;
        Zlib::compressAll(std::make_unique<IO::StringSource>(header),
                          std::make_unique<IO::StringSink>(&deflated), -1);
        return deflated;
    }
    if (entry.flags & extraFieldFlags) return header;
    return std::string();
}

}  // namespace KX::Internal
