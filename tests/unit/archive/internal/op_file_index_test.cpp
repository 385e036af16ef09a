// The file-index operation: the new index, its zero fill and the trailer, where it is written
// and how the file grows or keeps its length; and what the three frame operations share.
#include "archive/internal/op_file_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_guid.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/file_index.h"
#include "archive/internal/guid_text.h"
#include "archive/internal/internal_errors.h"
#include "archive/internal/op_file_head.h"
#include "archive/internal/operation_base.h"
#include "archive/internal/seek_before_index.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/test_support.h"
#include "unit/zlib_bytes.h"

namespace {

using KX::Internal::FileEntry;
using KX::Internal::OperationBase;
using KX::Internal::OpFileHead;
using KX::Internal::OpFileIndex;
using KX::Internal::SeekBeforeIndex;
using OperationTestSupport::FrameOperationsTest;
using OperationTestSupport::namesOf;
using OperationTestSupport::openStream;
using OperationTestSupport::runToEnd;
using OperationTestSupport::threeByteRecord;
using OperationTestSupport::threeStoredEntries;
using OperationTestSupport::writeArchive;
using TestSupport::readFile;
using TestSupport::trailerOf;
using TestSupport::writeFile;

// The length of the zlib stream that starts at from; it must end inside bytes.
std::size_t zlibStreamLength(const std::string& bytes, std::size_t from) {
    // The bytes behind the stream, such as zero fill and trailer, are passed along too, so the
    // returned length is that of the compressed stream and not of the rest of the file.
    return TestSupport::inflateFirstStream(bytes.substr(from)).streamLength;
}

// Runs the three operations in the order of an in-place update on one shared stream. As the GUID
// and the records are those already in the archive, the index must still read back with the same
// names at the end.
TEST_F(FrameOperationsTest, EachFinishesInOneStepWithoutProgressOrRecovery) {
    const std::vector<FileEntry> records = writeArchive(path, threeStoredEntries());
    std::fstream stream = openStream(path);
    std::vector<FileEntry> newEntries = records;

    // The order matters because the operations share the stream's position: the header goes to
    // byte 0, the seek moves to the old index, and the index is written where the stream then
    // stands.
    std::vector<std::unique_ptr<OperationBase>> ops;
    ops.push_back(std::make_unique<OpFileHead>(&stream, OperationTestSupport::testGuid()));
    ops.push_back(std::make_unique<SeekBeforeIndex>(&stream));
    ops.push_back(std::make_unique<OpFileIndex>(&stream, &newEntries));
    const struct {
        KX::Internal::OperationType type;
        // The seek reports the same type as the index operation, so only the name tells these two
        // apart.
        const char* name;
    } expected[] = {{KX::Internal::FileHead, "File header"},
                    {KX::Internal::FileIndex, "Seeking"},
                    {KX::Internal::FileIndex, "File index"}};

    for (std::size_t i = 0; i < ops.size(); ++i) {
        OperationBase& op = *ops[i];
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.type, expected[i].type);
        EXPECT_EQ(op.name, expected[i].name);
        EXPECT_EQ(op.stream, &stream);
        // runToEnd() returns the number of advance() calls, so 1 means that the first call already
        // reported the operation done.
        EXPECT_EQ(runToEnd(op), 1);
        EXPECT_EQ(op.progress(), 0u);
        EXPECT_EQ(op.progressMax(), 0u);
        EXPECT_FALSE(op.recover());
    }
    stream.close();
    EXPECT_EQ(namesOf(KX::Internal::readFileIndex(path, false)), namesOf(records));
}

// The index block written at P in a file that held tail bytes behind P: whatever the
// measured room, the trailer is the last 4 bytes and counts the fill, the file never
// shrinks, and zero bytes are written only up to the old end.
TEST_F(FrameOperationsTest, IndexFillsUpToTheOldEndOrGrowsTheFile) {
    std::vector<FileEntry> entries;
    // The records get offsets 0, 100, up to 400, but no bytes are stored for them; only the index
    // is written and read here.
    for (int i = 0; i < 5; ++i)
        entries.push_back(threeByteRecord("entry" + std::to_string(i), 100 * i));
    // This length places the tails around the point where index and 4-byte trailer just fit, so
    // that both growing and filling are covered.
    const std::size_t indexLength = KX::Internal::serializeFileIndex(entries).size();
    const std::string prefix = TestSupport::patternBytes(1000);

    const struct {
        const char* name;
        std::size_t tail;
    } cases[] = {
        {"nothing behind", 0},
        {"three bytes short of index and trailer", indexLength + 3},
        {"exactly index and trailer", indexLength + 4},
        {"one byte more", indexLength + 5},
        {"far more", indexLength + 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old tail is a non-zero byte, so any part of it that the fill fails to overwrite
        // shows up against the expected zeros.
        writeFile(path, prefix + std::string(c.tail, '\xEE'));
        std::fstream stream = openStream(path);
        // The index is written at the current position; without this seek it would start at byte 0
        // and overwrite the prefix.
        stream.seekp(static_cast<std::streamoff>(prefix.size()));
        OpFileIndex op(&stream, &entries);
        runToEnd(op);
        stream.close();

        const std::string file = readFile(path);
        // The write time can change the index length by a byte from one second to the next.
        const std::size_t written = zlibStreamLength(file, prefix.size());
        // For an index of 100 bytes, a tail of 103 gives a block of 104 and the file grows by one
        // byte, while a tail of 105 gives a block of 105 with one zero byte between index and
        // trailer.
        const std::size_t block = std::max(c.tail, written + 4);
        ASSERT_EQ(file.size(), prefix.size() + block);
        EXPECT_EQ(file.substr(0, prefix.size()), prefix);
        // The trailer counts the whole block, fill and its own 4 bytes included, so that file size
        // minus trailer is where the index starts.
        EXPECT_EQ(trailerOf(file), block);
        EXPECT_EQ(file.substr(prefix.size() + written, block - written - 4),
                  std::string(block - written - 4, '\0'));
        EXPECT_EQ(namesOf(KX::Internal::readFileIndex(path, false)), namesOf(entries));
    }
}

// Replaces the index of a real archive by a shorter and by a longer one. The stored bytes in front
// must survive in both cases; only the longer index may change the file's length and its trailer
// value.
TEST_F(FrameOperationsTest, InPlaceIndexKeepsTheOldTrailerWhenShorterAndGrowsWhenLonger) {
    std::vector<FileEntry> many;
    // Forty further records with long names make the new index outgrow the old one even after
    // compression.
    for (int i = 0; i < 40; ++i) {
        many.push_back(threeByteRecord("a rather long name for entry number " + std::to_string(i)));
    }
    const struct {
        const char* name;
        bool shorter;
    } cases[] = {{"fewer records", true}, {"more records", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The archive is written afresh for each case, since the operations change the file.
        const std::vector<FileEntry> records = writeArchive(path, threeStoredEntries());
        const std::string before = readFile(path);
        // The trailer holds the index length plus its own 4 bytes, so taking it from the file size
        // gives the first byte of the index.
        const std::size_t indexStart = before.size() - trailerOf(before);
        std::vector<FileEntry> newEntries;
        if (c.shorter) {
            // The copied record keeps its offset, so it still points at its own bytes although the
            // records around it are dropped from the index.
            newEntries.push_back(records[1]);
        } else {
            newEntries = records;
            newEntries.insert(newEntries.end(), many.begin(), many.end());
        }

        std::fstream stream = openStream(path);
        SeekBeforeIndex seek(&stream);
        OpFileIndex index(&stream, &newEntries);
        // The seek has to run first: a freshly opened stream stands at byte 0, and the index would
        // otherwise land on the header.
        runToEnd(seek);
        runToEnd(index);
        stream.close();

        const std::string after = readFile(path);
        EXPECT_EQ(after.substr(0, indexStart), before.substr(0, indexStart));
        EXPECT_EQ(namesOf(KX::Internal::readFileIndex(path, false)), namesOf(newEntries));
        const std::size_t written = zlibStreamLength(after, indexStart);
        if (c.shorter) {
            EXPECT_EQ(after.size(), before.size());
            EXPECT_EQ(trailerOf(after), trailerOf(before));
            // Strictly less, so there is fill between the new index and the trailer; otherwise the
            // equal file length above would prove nothing about it.
            EXPECT_LT(written + 4, trailerOf(before));
        } else {
            EXPECT_GT(after.size(), before.size());
            // The new block ends right behind its trailer, without fill, because it reaches past
            // the old end.
            EXPECT_EQ(after.size(), indexStart + written + 4);
            EXPECT_EQ(trailerOf(after), written + 4);
        }
    }
}

// Builds an archive frame from an empty file, as a rewrite does, with header and index operation
// running back to back and no seek between them.
TEST_F(FrameOperationsTest, RewriteIsHeaderIndexAndTrailerWithoutFill) {
    const std::vector<FileEntry> entries = {threeByteRecord("one", 40), threeByteRecord("two", 43)};
    // The stream is truncated and write-only, so there is no old end to fill up to and the
    // operations must manage without reading from it.
    std::fstream output = openStream(path, std::ios::out | std::ios::trunc);
    OpFileHead head(&output, OperationTestSupport::testGuid());
    OpFileIndex index(&output, &entries);
    // The header leaves the stream right behind itself, which is where the index is then expected
    // to start.
    runToEnd(head);
    runToEnd(index);
    output.close();

    const std::string file = readFile(path);
    const std::string header = KX::Internal::makeArchiveHeader(OperationTestSupport::testGuid());
    EXPECT_EQ(file.substr(0, header.size()), header);
    const std::size_t written = zlibStreamLength(file, header.size());
    EXPECT_EQ(file.size(), header.size() + written + 4);
    EXPECT_EQ(trailerOf(file), written + 4);
    EXPECT_EQ(KX::getArchiveGUID(path),
              KX::Internal::guidToString(OperationTestSupport::testGuid()));
    const std::vector<FileEntry> read = KX::Internal::readFileIndex(path, false);
    ASSERT_EQ(namesOf(read), namesOf(entries));
    // The second record's offset comes back as given, 40 plus the 3 bytes of the first, so the
    // index operation does not recompute offsets from the file.
    EXPECT_EQ(read[1].offset, 43u);
}

}  // namespace
