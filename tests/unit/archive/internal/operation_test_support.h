#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/internal/archive_header.h"
#include "archive/internal/byte_codec.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/file_index.h"
#include "archive/internal/operation_base.h"
#include "io/sink_base.h"
#include "unit/test_support.h"
#include "unit/zlib_bytes.h"

// What the operation tests share: archives built from records and their stored bytes,
// streams opened the way a transaction opens them, a sink that keeps its writes apart, and
// the runner's calling order.
namespace OperationTestSupport {

using KX::Internal::FileEntry;
using TestSupport::deflateBytes;

inline std::string testGuid() {
    return std::string("0123456789abcdef", 16);
}

// A record of a test archive with the bytes stored for it.
struct StoredEntry {
    FileEntry entry;
    std::string bytes;
};

// Writes an archive to path: the header for guid, the stored bytes back to back in the
// given order, the file index of their records and the trailer. Returns the records as
// indexed, with offset and archivedSize set from the bytes and the other fields as given.
// With keepGivenSizes a non-zero archivedSize of a record stands, so that the index can
// describe its bytes wrongly.
inline std::vector<FileEntry> writeArchive(const std::string& path,
                                           const std::vector<StoredEntry>& stored,
                                           const std::string& guid = testGuid(),
                                           bool keepGivenSizes = false) {
    std::string file = KX::Internal::makeArchiveHeader(guid);
    std::vector<FileEntry> records;
    for (const StoredEntry& item : stored) {
        FileEntry record = item.entry;
        record.offset = static_cast<std::uint32_t>(file.size());
        if (!keepGivenSizes || record.archivedSize == 0) {
            record.archivedSize = static_cast<std::uint32_t>(item.bytes.size());
        }
        records.push_back(record);
        file += item.bytes;
    }
    const std::string index = KX::Internal::serializeFileIndex(records);
    file += index;
    KX::Internal::put(file, static_cast<std::uint32_t>(index.size() + 4));
    TestSupport::writeFile(path, file);
    return records;
}

// Opens path in binary with the given mode, throwing on the bad and the fail state, as a
// transaction opens its streams. The default is an archive updated in place; a rewrite
// reads its archive with std::ios::in and writes std::ios::out | std::ios::trunc.
inline std::fstream openStream(const std::string& path,
                               std::ios::openmode mode = std::ios::in | std::ios::out) {
    std::fstream stream(path, mode | std::ios::binary);
    if (!stream.is_open()) throw std::runtime_error("cannot open " + path);
    stream.exceptions(std::ios::badbit | std::ios::failbit);
    return stream;
}

// Leaves a stream opened by openStream in the state a short read leaves behind: end of
// file and failed.
inline void failStream(std::fstream& stream) {
    stream.seekg(0, std::ios::end);
    char byte = 0;
    try {
        stream.read(&byte, 1);
    } catch (const std::ios::failure&) {
    }
}

// Keeps every write as it came. With failAt set, the write of that number (counted from 0)
// throws std::runtime_error and stores nothing.
class RecordingSink : public IO::SinkBase {
  public:
    void write(const unsigned char* buffer, std::uint32_t count) override {
        if (failAt >= 0 && writes.size() == static_cast<std::size_t>(failAt)) {
            throw std::runtime_error("sink refused the write");
        }
        writes.emplace_back(reinterpret_cast<const char*>(buffer), count);
    }

    // Everything written, joined.
    std::string bytes() const {
        std::string all;
        for (const std::string& piece : writes) all += piece;
        return all;
    }

    std::vector<std::string> writes;
    int failAt = -1;
};

// The names of the records, in their order.
inline std::vector<std::string> namesOf(const std::vector<FileEntry>& entries) {
    std::vector<std::string> names;
    for (const FileEntry& entry : entries) names.push_back(entry.name);
    return names;
}

// A record of 3 bytes at offset, neither deflated nor carrying fields.
inline FileEntry threeByteRecord(const std::string& name, std::uint32_t offset = 0) {
    FileEntry entry;
    entry.name = name;
    entry.offset = offset;
    entry.archivedSize = 3;
    entry.dataSize = 3;
    return entry;
}

// Three entries of 300 bytes each, one of them a name with a level.
inline std::vector<StoredEntry> threeStoredEntries() {
    std::vector<StoredEntry> stored;
    for (const char* name : {"alpha.txt", "beta\\gamma.bin", "delta"}) {
        stored.push_back({threeByteRecord(name), TestSupport::patternBytes(300, name[0])});
    }
    return stored;
}

// The header, seek and index operations: the frame around the entries. An archive file
// path in a fresh directory.
class FrameOperationsTest : public ::testing::Test {
  protected:
    TestSupport::TempDir dir;
    std::string path = dir.file("pack.dat");
};

// Drives op as the runner does: start() and the first advance() together, then advance()
// until it reports done. Returns the number of advance() calls; fails the test when it
// takes more than maxSteps.
inline int runToEnd(KX::Internal::OperationBase& op, int maxSteps = 1000) {
    op.start();
    for (int steps = 1; steps <= maxSteps; ++steps) {
        if (op.advance()) return steps;
    }
    ADD_FAILURE() << op.name << " did not finish in " << maxSteps << " steps";
    return maxSteps;
}

}  // namespace OperationTestSupport
