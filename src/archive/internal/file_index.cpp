#include "archive/internal/file_index.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <memory>
#include <utility>

#include "archive/exception.h"
#include "archive/internal/byte_codec.h"
#include "archive/internal/file_time.h"
#include "archive/internal/no_case_less.h"
#include "archive/internal/packed_header.h"
#include "archive/internal/trailer.h"
#include "archive/messages.h"
#include "io/stream_source.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "platform/platform.h"
#include "zlib/exception.h"
#include "zlib/run_pump.h"

namespace KX::Internal {

namespace {

constexpr std::uint32_t indexPrefixLength = 10;  // write time and record count
// The reservation for the inflated index is a hint; a damaged trailer must not turn it
// into a huge allocation.
constexpr std::uint64_t maxIndexReservation = 16u << 20;
// The shortest record: a name's length byte, the flags and three 32-bit fields. The stored
// count is a hint as well; no more records than the bytes left can hold are reserved.
constexpr std::uint32_t minRecordLength = 1 + 1 + 3 * 4;

void appendRecord(std::string& out, const FileEntry& entry) {
    // A longer text would be written with its length cut to 8 bits, and the whole index
    // could no longer be read back.
    if (entry.name.size() > maxShortStringLength ||
        ((entry.flags & flagExtraString) && entry.extraString.size() > maxShortStringLength)) {
        throw OperationError(Messages::recordNameTooLong);
    }
    appendShortString(out, entry.name);
    out.push_back(static_cast<char>(entry.flags));
    put(out, entry.offset);
    put(out, entry.archivedSize);
    put(out, entry.dataSize);
    if (entry.flags & flagExtraString) appendShortString(out, entry.extraString);
    if (entry.flags & flagExtraValue) put(out, entry.extraValue);
    if (entry.flags & flagExtraBlock) out += entry.extraBlock;
}

FileEntry readRecord(const unsigned char*& cursor, std::uint32_t& left) {
    FileEntry entry;
    readShortString(entry.name, cursor, left);
    get(entry.flags, cursor, left);
    get(entry.offset, cursor, left);
    get(entry.archivedSize, cursor, left);
    get(entry.dataSize, cursor, left);
    if (entry.flags & flagExtraString) readShortString(entry.extraString, cursor, left);
    if (entry.flags & flagExtraValue) get(entry.extraValue, cursor, left);
    if (entry.flags & flagExtraBlock) readBytes(entry.extraBlock, extraBlockLength, cursor, left);
    entry.originalSize = static_cast<std::uint32_t>(makePackedHeader(entry).size()) +
                         (inflatesOnExtraction(entry) ? entry.dataSize : entry.archivedSize);
    return entry;
}

}  // namespace

std::string serializeFileIndex(const std::vector<FileEntry>& entries) {
    std::string raw;
    put(raw, currentFileTime());
    put(raw, static_cast<std::uint16_t>(entries.size() & 0xFFFF));
    for (const FileEntry& entry : entries) appendRecord(raw, entry);

    std::string result;
    try {
        Zlib::compressAll(std::make_unique<IO::StringSource>(std::move(raw)),
                          std::make_unique<IO::StringSink>(&result), -1);
    } catch (const Zlib::Exception& e) {
        throw OperationError(Messages::zlibError + e.message);
    }
    return result;
}

std::vector<FileEntry> readFileIndex(const std::string& archivePath, bool sorted,
                                     std::int64_t* indexOffset) {
    std::ifstream file;
    if (Platform::kindOf(archivePath) == Platform::FileKind::Regular) {
        file.open(archivePath, std::ios_base::in | std::ios_base::binary);
    }
    if (!file.is_open()) throw InvalidArchive(archivePath, Messages::indexNotOpened);

    file.seekg(0, std::ios_base::end);
    const std::int64_t size = static_cast<std::int64_t>(file.tellg());
    // Trailer bytes that cannot be read count as zeros; the index stream is then looked for
    // where it cannot be, and not found.
    std::uint32_t trailer = 0;
    if (size >= trailerLength) readTrailer(file, size, &trailer);
    // An index at the first byte would leave no room for the header.
    if (!(trailer < size)) throw InvalidArchive(archivePath, Messages::noIndexOffset);

    file.clear();
    file.seekg(size - trailer, std::ios_base::beg);
    std::string data;
    data.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(3ull * trailer, maxIndexReservation)));
    try {
        Zlib::decompressAll(std::make_unique<IO::StreamSource>(&file, trailer),
                            std::make_unique<IO::StringSink>(&data));
    } catch (const Zlib::Exception& e) {
        throw InvalidArchive(archivePath, Messages::indexZlibError + e.message);
    }
    if (data.size() < indexPrefixLength) {
        throw InvalidArchive(archivePath, Messages::noIndex);
    }

    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(data.data()) + 8;
    std::uint32_t left = static_cast<std::uint32_t>(data.size()) - 8;
    std::vector<FileEntry> entries;
    try {
        std::uint16_t count = 0;
        get(count, cursor, left);
        entries.reserve(std::min<std::uint32_t>(count, left / minRecordLength));
        while (left > 0) entries.push_back(readRecord(cursor, left));
    } catch (const InputError&) {
        throw BrokenFileIndex(archivePath, Messages::indexInputError, data);
    }
    if (indexOffset != nullptr) *indexOffset = size - trailer;
    if (sorted && !entries.empty()) std::sort(entries.begin(), entries.end(), NoCaseLess());
    return entries;
}

}  // namespace KX::Internal
