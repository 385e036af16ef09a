/*
 * Runs the operations that write an archive's frame, meaning its header, its index and the trailer
 * behind it, and checks the resulting bytes. Each operation is started once and then advanced
 * until it reports its end, and they share one stream, whose position carries over from one to the
 * next: seeking to the old index has to come before writing a new one in place. The tests reopen
 * the file by path after closing the stream, then measure the index as a zlib stream and compare
 * it with the trailer. A probe operation covers the start and advance rules of the common base
 * class.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_guid.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/byte_codec.h"
#include "archive/internal/file_index.h"
#include "archive/internal/guid_text.h"
#include "archive/internal/internal_errors.h"
#include "archive/internal/op_file_head.h"
#include "archive/internal/op_file_index.h"
#include "archive/internal/operation_base.h"
#include "archive/internal/seek_before_index.h"
#include "unit/archive/operation_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::Internal::FileEntry;
using KX::Internal::InputError;
using KX::Internal::InvalidOffset;
using KX::Internal::OperationBase;
using KX::Internal::OpFileHead;
using KX::Internal::OpFileIndex;
using KX::Internal::SeekBeforeIndex;
using OperationTestSupport::openStream;
using OperationTestSupport::runToEnd;
using OperationTestSupport::StoredEntry;
using OperationTestSupport::writeArchive;
using TestSupport::readFile;
using TestSupport::writeFile;

std::string le32(std::uint32_t value) {
    std::string out;
    KX::Internal::put(out, value);
    return out;
}

// The file must hold at least 4 bytes. They are read as unsigned so that values from 0x80 up
// aren't sign-extended, and the top byte is widened before its shift because shifting it as an int
// could reach the sign bit.
std::uint32_t trailerOf(const std::string& file) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data()) + file.size() - 4;
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                      static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The length of the zlib stream that starts at from; it must end inside bytes.
std::size_t zlibStreamLength(const std::string& bytes, std::size_t from) {
    // Zeroing the struct leaves the allocator hooks null, which makes zlib use its own.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit failed");
    std::vector<unsigned char> out(65536);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + from));
    z.avail_in = static_cast<uInt>(bytes.size() - from);
    int result = Z_OK;
    // The output buffer is reused and its contents dropped, since only the consumed input matters.
    // When the input runs out early, inflate makes no progress and returns an error code, which
    // ends the loop as well.
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
    }
    const std::size_t length = z.total_in;
    // The inflate state is released before the result is checked, so the throw below doesn't leak
    // it.
    inflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("no whole zlib stream");
    return length;
}

std::vector<std::string> namesOf(const std::vector<FileEntry>& entries) {
    std::vector<std::string> names;
    for (const FileEntry& entry : entries) names.push_back(entry.name);
    return names;
}

FileEntry record(const std::string& name, std::uint32_t offset = 0) {
    FileEntry entry;
    entry.name = name;
    entry.offset = offset;
    entry.archivedSize = 3;
    entry.dataSize = 3;
    return entry;
}

std::vector<StoredEntry> threeEntries() {
    std::vector<StoredEntry> stored;
    for (const char* name : {"alpha.txt", "beta\\gamma.bin", "delta"}) {
        stored.push_back({record(name), TestSupport::patternBytes(300, name[0])});
    }
    return stored;
}

// Counts its calls; begin() fails as often as asked before it succeeds.
class ProbeOperation : public OperationBase {
  public:
    // The probe has no stream, so the base class rules are tested without any file.
    explicit ProbeOperation(int failingBegins)
        : OperationBase(nullptr, KX::Internal::None, "probe"), failingBegins(failingBegins) {}

    std::uint32_t progress() const override { return 0; }
    std::uint32_t progressMax() const override { return 0; }

    int begins = 0;
    int steps = 0;

  protected:
    // The call is counted before it is compared. With failingBegins = 1 the first call gives 1 <=
    // 1 and throws, the second gives 2 and succeeds.
    void begin() override {
        if (++begins <= failingBegins) throw std::runtime_error("begin failed");
    }
    // True means finished, so an operation that has started needs two advances: the first returns
    // false, the second true.
    bool step() override { return ++steps == 2; }

  private:
    int failingBegins;
};

TEST(OperationBaseTest, AdvanceBeforeStartThrowsAndDoesNotStep) {
    ProbeOperation op(0);
    EXPECT_FALSE(op.started);
    EXPECT_THROW(op.advance(), InputError);
    // The refused advance must not start the operation on its own either, so begin() hasn't run.
    EXPECT_EQ(op.begins, 0);
    EXPECT_EQ(op.steps, 0);
    EXPECT_FALSE(op.started);
    EXPECT_FALSE(op.recover());
}

TEST(OperationBaseTest, FailedBeginLeavesItNotStartedAndIsRunAgain) {
    ProbeOperation op(1);
    EXPECT_THROW(op.start(), std::runtime_error);
    EXPECT_FALSE(op.started);
    // After a failed begin() the operation refuses to advance, just like one that was never
    // started.
    EXPECT_THROW(op.advance(), InputError);
    EXPECT_EQ(op.steps, 0);

    // The same object may be started again; begin() then runs from the top, which makes two calls
    // in all.
    op.start();
    EXPECT_TRUE(op.started);
    EXPECT_EQ(op.begins, 2);
    EXPECT_FALSE(op.advance());
    EXPECT_TRUE(op.advance());
    EXPECT_EQ(op.steps, 2);
}

class FrameOperationsTest : public ::testing::Test {
  protected:
    // The directory has to be declared before path, because members are initialized in this order
    // and path is built from it.
    TestSupport::TempDir dir;
    std::string path = dir.file("pack.dat");
};

TEST_F(FrameOperationsTest, EachFinishesInOneStepWithoutProgressOrRecovery) {
    const std::vector<FileEntry> records = writeArchive(path, threeEntries());
    std::fstream stream = openStream(path);
    std::vector<FileEntry> newEntries = records;

    // The order matters. The header is written at the front, the seek then moves the stream to the
    // old index, and the index is written at the position the seek left.
    std::vector<std::unique_ptr<OperationBase>> ops;
    ops.push_back(std::make_unique<OpFileHead>(&stream, OperationTestSupport::testGuid()));
    ops.push_back(std::make_unique<SeekBeforeIndex>(&stream));
    ops.push_back(std::make_unique<OpFileIndex>(&stream, &newEntries));
    // The seek has the type FileIndex too, so only the name tells it from the operation that
    // writes the index.
    const struct {
        KX::Internal::OperationType type;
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
        EXPECT_EQ(runToEnd(op), 1);
        EXPECT_EQ(op.progress(), 0u);
        EXPECT_EQ(op.progressMax(), 0u);
        EXPECT_FALSE(op.recover());
    }
    // Closing writes out the buffered bytes; the index is read through a separate open of the same
    // path.
    stream.close();
    EXPECT_EQ(namesOf(KX::Internal::readFileIndex(path, false)), namesOf(records));
}

TEST_F(FrameOperationsTest, HeaderGoesToByteZeroOfAFailedStreamAndLeavesTheRestAlone) {
    const std::vector<FileEntry> records = writeArchive(path, threeEntries());
    const std::string before = readFile(path);
    const std::string newGuid("fedcba9876543210", 16);
    const std::string newHeader = KX::Internal::makeArchiveHeader(newGuid);
    // A precondition of rewriting in place: a longer header would run into the data of the first
    // entry. A shorter one merely leaves some old bytes behind it, which the header reader ignores
    // because it stops at the end of the first stream.
    ASSERT_LE(newHeader.size(),
              KX::Internal::makeArchiveHeader(OperationTestSupport::testGuid()).size());

    std::fstream stream = openStream(path);
    // The stream arrives in a failed state, in which seeks and writes do nothing. The operation
    // has to clear that state and go to byte 0 itself.
    OperationTestSupport::failStream(stream);
    ASSERT_TRUE(stream.fail());
    OpFileHead op(&stream, newGuid);
    runToEnd(op);
    stream.close();

    const std::string after = readFile(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, newHeader.size()), newHeader);
    EXPECT_EQ(after.substr(newHeader.size()), before.substr(newHeader.size()));
    EXPECT_EQ(KX::getArchiveGUID(path), KX::Internal::guidToString(newGuid));
    EXPECT_EQ(namesOf(KX::Internal::readFileIndex(path, false)), namesOf(records));
}

TEST_F(FrameOperationsTest, SeekPutsBothPositionsOnTheOldIndexOrRefusesTheTrailer) {
    const std::vector<FileEntry> records = writeArchive(path, threeEntries());
    const std::string archive = readFile(path);
    enum Outcome { Position, Invalid, StreamFailure };
    // The index start is file length minus trailer. "ab" plus a trailer makes 6 bytes, so a
    // trailer of 6 gives position 0 and 7 would give -1, which is refused. A lone trailer of 4
    // gives 4 - 4 = 0. Three bytes can't hold a trailer at all, so reading it fails as a stream
    // error and not as a bad offset.
    const struct {
        const char* name;
        std::string bytes;
        Outcome outcome;
        std::streamoff position;
    } cases[] = {
        {"archive", archive, Position,
         static_cast<std::streamoff>(records.back().offset + records.back().archivedSize)},
        {"trailer equal to the length", "ab" + le32(6), Position, 0},
        {"trailer one past the length", "ab" + le32(7), Invalid, 0},
        {"largest trailer", "ab" + le32(0xFFFFFFFF), Invalid, 0},
        {"trailer alone", le32(4), Position, 0},
        {"shorter than a trailer", "abc", StreamFailure, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        std::fstream stream = openStream(path);
        SeekBeforeIndex op(&stream);
        switch (c.outcome) {
            case Position:
                EXPECT_EQ(runToEnd(op), 1);
                // Both positions are checked because the operation reads the trailer through the
                // stream, while the index is written at the put position.
                EXPECT_EQ(static_cast<std::streamoff>(stream.tellp()), c.position);
                EXPECT_EQ(static_cast<std::streamoff>(stream.tellg()), c.position);
                break;
            case Invalid:
                // The refusal comes from start(), before any step has run, so the operation counts
                // as not started.
                EXPECT_THROW(op.start(), InvalidOffset);
                EXPECT_FALSE(op.started);
                break;
            case StreamFailure:
                EXPECT_THROW(op.start(), std::ios::failure);
                break;
        }
    }
}

// The index block written at P in a file that held tail bytes behind P: whatever the
// measured room, the trailer is the last 4 bytes and counts the fill, the file never
// shrinks, and zero bytes are written only up to the old end.
TEST_F(FrameOperationsTest, IndexFillsUpToTheOldEndOrGrowsTheFile) {
    std::vector<FileEntry> entries;
    for (int i = 0; i < 5; ++i) entries.push_back(record("entry" + std::to_string(i), 100 * i));
    // This length only serves to choose the tail sizes. The operation serializes the index again,
    // so the checks below measure what it really wrote.
    const std::size_t indexLength = KX::Internal::serializeFileIndex(entries).size();
    const std::string prefix = TestSupport::patternBytes(1000);

    // Take L as the index length. With L + 3 bytes behind the prefix the file grows by one byte to
    // fit L + 4. With L + 4 it fits exactly, and with L + 5 one zero byte lies between index and
    // trailer.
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
        // The old tail is filled with 0xEE so that any byte left over from it can't be mistaken
        // for the zero fill.
        writeFile(path, prefix + std::string(c.tail, '\xEE'));
        std::fstream stream = openStream(path);
        // The operation writes wherever the put position is, so the test places it by hand and
        // needs no trailer in the old file.
        stream.seekp(static_cast<std::streamoff>(prefix.size()));
        OpFileIndex op(&stream, &entries);
        runToEnd(op);
        stream.close();

        const std::string file = readFile(path);
        // The write time can change the index length by a byte from one second to the next.
        const std::size_t written = zlibStreamLength(file, prefix.size());
        // The block behind the prefix is the larger of the old tail and index plus trailer: a
        // larger tail keeps its size, a smaller one grows.
        const std::size_t block = std::max(c.tail, written + 4);
        ASSERT_EQ(file.size(), prefix.size() + block);
        EXPECT_EQ(file.substr(0, prefix.size()), prefix);
        // The trailer counts the fill as well. If it held only index plus 4, file length minus
        // trailer would point into or behind the index whenever there is fill.
        EXPECT_EQ(trailerOf(file), block);
        EXPECT_EQ(file.substr(prefix.size() + written, block - written - 4),
                  std::string(block - written - 4, '\0'));
        EXPECT_EQ(namesOf(KX::Internal::readFileIndex(path, false)), namesOf(entries));
    }
}

TEST_F(FrameOperationsTest, InPlaceIndexKeepsTheOldTrailerWhenShorterAndGrowsWhenLonger) {
    // Forty extra names make the new index longer than that of three records even after
    // compression.
    std::vector<FileEntry> many;
    for (int i = 0; i < 40; ++i) {
        many.push_back(record("a rather long name for entry number " + std::to_string(i)));
    }
    const struct {
        const char* name;
        bool shorter;
    } cases[] = {{"fewer records", true}, {"more records", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FileEntry> records = writeArchive(path, threeEntries());
        const std::string before = readFile(path);
        // The length minus the trailer marks where the old index began. The new one has to start
        // at the same byte, with everything before it unchanged.
        const std::size_t indexStart = before.size() - trailerOf(before);
        std::vector<FileEntry> newEntries;
        if (c.shorter) {
            newEntries.push_back(records[1]);
        } else {
            newEntries = records;
            newEntries.insert(newEntries.end(), many.begin(), many.end());
        }

        std::fstream stream = openStream(path);
        SeekBeforeIndex seek(&stream);
        OpFileIndex index(&stream, &newEntries);
        // The seek must run to its end first, as the index operation doesn't look for the old
        // index itself.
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
            // Confirms that the case really leaves room to fill; with an equal length the two
            // checks above would prove nothing about keeping the old trailer.
            EXPECT_LT(written + 4, trailerOf(before));
        } else {
            EXPECT_GT(after.size(), before.size());
            EXPECT_EQ(after.size(), indexStart + written + 4);
            EXPECT_EQ(trailerOf(after), written + 4);
        }
    }
}

TEST_F(FrameOperationsTest, RewriteIsHeaderIndexAndTrailerWithoutFill) {
    const std::vector<FileEntry> entries = {record("one", 40), record("two", 43)};
    // The file is truncated and opened for output only. There is no old end to fill up to, so the
    // index operation can't add zero bytes here.
    std::fstream output = openStream(path, std::ios::out | std::ios::trunc);
    OpFileHead head(&output, OperationTestSupport::testGuid());
    OpFileIndex index(&output, &entries);
    // The header leaves the put position right behind itself, and the index follows there without
    // a seek.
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
    // The offsets are stored as given, though this file holds no entry data: 43 is the first
    // entry's offset of 40 plus its 3 bytes.
    EXPECT_EQ(read[1].offset, 43u);
}

}  // namespace
