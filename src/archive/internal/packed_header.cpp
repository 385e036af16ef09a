#include "archive/internal/packed_header.h"

#include <memory>

#include "archive/internal/byte_codec.h"
#include "archive/internal/internal_errors.h"
#include "io/array_source.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "zlib/decompressor.h"
#include "zlib/exception.h"
#include "zlib/run_pump.h"

namespace KX::Internal {

const std::string packedMagic("\xFF\xA1\xD0", 3);

namespace {

std::uint32_t noHeader(FileEntry& entry) {
    entry.flags = 0;
    entry.extraString.clear();
    entry.extraBlock.clear();
    entry.extraValue = 0;
    return 0;
}

}  // namespace

std::string makePackedHeader(const FileEntry& entry) {
    // An add's own zlib stream is inflated on extraction, so the file had no deflated form;
    // a stream taken over from a deflated-form file is delivered as it is, behind its header.
    const auto flags = static_cast<std::uint8_t>(
        inflatesOnExtraction(entry) ? entry.flags & ~flagDeflated : entry.flags & ~flagPrePacked);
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

std::uint32_t readPackedHeader(const std::string& firstBytes, FileEntry& entry) {
    noHeader(entry);
    // A deflated-form file opens with a zlib stream that holds the header.
    std::string head;
    std::uint32_t consumed = 0;
    bool inflated = false;
    try {
        IO::ArraySource in(reinterpret_cast<const unsigned char*>(firstBytes.data()),
                           static_cast<std::uint32_t>(firstBytes.size()));
        IO::StringSink out(&head);
        Zlib::Decompressor pump(&in, &out);
        pump.run();
        consumed = pump.totalIn();
        inflated = true;
    } catch (const Zlib::Exception&) {
        head = firstBytes;
    }

    if (head.size() < 4 || head.compare(0, packedMagic.size(), packedMagic) != 0) return 0;
    const unsigned char* cursor =
        reinterpret_cast<const unsigned char*>(head.data()) + packedMagic.size();
    auto left = static_cast<std::uint32_t>(head.size() - packedMagic.size());
    std::uint8_t flags = 0;
    get(flags, cursor, left);
    try {
        if (flags & flagExtraString) readShortString(entry.extraString, cursor, left);
        if (flags & flagExtraValue) get(entry.extraValue, cursor, left);
        if (flags & flagExtraBlock) readBytes(entry.extraBlock, extraBlockLength, cursor, left);
    } catch (const InputError&) {
        // A field cut short means there is no header at all: the whole file is data.
        return noHeader(entry);
    }
    // A header is taken only in a form that extraction gives back: a deflated header must say
    // so (0x01), a plain one must not, and a plain one must carry a field and no 0x02. Any
    // other header would be stripped or turned into another form, and the extracted file
    // would differ from the one added; such a file is data from its first byte.
    // A deflated header stream that holds more than its fields would lose those bytes.
    const bool deflatedForm = (flags & flagDeflated) != 0;
    if (deflatedForm != inflated || (inflated && left != 0) ||
        (!inflated && (!(flags & extraFieldFlags) || (flags & flagPrePacked)))) {
        return noHeader(entry);
    }
    entry.flags = deflatedForm ? static_cast<std::uint8_t>(flags | flagPrePacked) : flags;
    // The data begins behind the header as it stands in the file: behind the zlib stream
    // that held it, or behind its plain bytes.
    const std::uint32_t length =
        inflated ? consumed : static_cast<std::uint32_t>(head.size() - left);
    // Extraction rebuilds the header from the record; a header that comes back otherwise (a
    // stream deflated at another level or by another encoder, a deflated one with 0x02) is
    // data, so that the file comes back byte for byte.
    if (makePackedHeader(entry) != firstBytes.substr(0, length)) return noHeader(entry);
    return length;
}

}  // namespace KX::Internal
