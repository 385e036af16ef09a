/*
 * Runs extractions from real archive files into a sink that records each write, and compares the
 * writes, the progress and the exceptions with what the entry's flags call for. makeArchive writes
 * the entries, may cut the file short, and leaves it open in archive; an OpExtract then gets that
 * stream, a record and the sink, and is advanced after start until it reports its end or throws.
 * If the entry has extra fields, a rebuilt header is the first write, followed by the data,
 * inflated or as stored. Tests that loop over cases make a new sink per round, so that earlier
 * writes do not count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/internal/archive_header.h"
#include "archive/internal/file_index.h"
#include "archive/internal/internal_errors.h"
#include "archive/internal/op_extract.h"
#include "archive/internal/packed_header.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/test_support.h"
#include "zlib/exception.h"

namespace {

// Size of a full raw write; the expected step counts and the places where archives are cut depend
// on it.
constexpr std::uint32_t blockSize = 131072;

using KX::Internal::FileEntry;
using KX::Internal::OpExtract;
using OperationTestSupport::deflateBytes;
using OperationTestSupport::openStream;
using OperationTestSupport::RecordingSink;
using OperationTestSupport::StoredEntry;
using OperationTestSupport::writeArchive;
using TestSupport::patternBytes;

// Does not fill the extra fields, even if the flags name them; callers that want a value there set
// it themselves.
FileEntry entryWith(const std::string& name, std::uint8_t flags, std::uint32_t dataSize = 0) {
    FileEntry entry;
    entry.name = name;
    entry.flags = flags;
    entry.dataSize = dataSize;
    return entry;
}

class ExtractTest : public ::testing::Test {
  protected:
    // Writes the archive and opens it as an extraction reads it.
    std::vector<FileEntry> makeArchive(const std::vector<StoredEntry>& stored,
                                       std::uintmax_t cutTo = 0) {
        // The stream of an earlier round must be closed before the same path is written again.
        if (archive.is_open()) archive.close();
        std::vector<FileEntry> records = writeArchive(path, stored);
        // The cut comes after the records were made, so they still describe the whole file; 0
        // means no cut.
        if (cutTo != 0) std::filesystem::resize_file(path, cutTo);
        archive = openStream(path, std::ios::in);
        return records;
    }

    // Runs op to its end and checks progress on the way: 0 once begun, never falling, never
    // above the maximum. Returns the number of steps.
    int extract(OpExtract& op) {
        op.start();
        EXPECT_EQ(op.progress(), 0u);
        std::uint32_t last = 0;
        // The limit turns an extraction that never ends into a test failure instead of a hang.
        for (int steps = 1; steps <= 100; ++steps) {
            const bool done = op.advance();
            EXPECT_GE(op.progress(), last);
            EXPECT_LE(op.progress(), op.progressMax());
            last = op.progress();
            if (done) return steps;
        }
        ADD_FAILURE() << "extraction did not finish";
        return 0;
    }

    TestSupport::TempDir dir;
    std::string path = dir.file("pack.dat");
    std::fstream archive;
    // Shared with the operation, so the test can still read the writes after a failure.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(ExtractTest, DeliversTheRebuiltHeaderThenTheDataAsTheFlagsSay) {
    const std::string text = patternBytes(300000, 1);
    const std::string stored = patternBytes(2 * blockSize + 5, 2);
    const std::string prePacked = deflateBytes(patternBytes(200000, 3));
    // The bytes of 0x01020304 with the lowest first, as the header is expected to hold them.
    const std::string value("\x04\x03\x02\x01", 4);
    const std::string block(16, '\x7E');

    // 0x19 is 0x01 for deflated data, 0x08 for the string and 0x10 for the value.
    FileEntry withFields = entryWith("fields", 0x19, static_cast<std::uint32_t>(text.size()));
    withFields.extraString = "abc";
    withFields.extraValue = 0x01020304;
    FileEntry withBlock = entryWith("block", 0x20);
    withBlock.extraBlock = block;
    // 0x0B has 0x02 set besides 0x01: such data is handed out as it is stored, still deflated,
    // behind its header.
    FileEntry packed = entryWith("packed", 0x0B, 200000);
    packed.extraString = "x";

    // The header for flags 0x19 carries 0x18: 0x01 is gone because the data leaves inflated. Then
    // come the string's length 3, "abc" and the four value bytes. The literal is split before
    // "abc" because the letters would otherwise be read as further digits of the hex escape.
    const struct {
        const char* name;
        StoredEntry stored;
        std::string header;
        std::string data;
        // 0 stands for the entry's whole archivedSize. Only the case with "tail" differs: its
        // progress stops at the end of the zlib stream, four bytes short of the maximum.
        std::uint32_t consumed;  // archive bytes read in all
    } cases[] = {
        {"deflated", {entryWith("deflated", 0x01, 300000), deflateBytes(text)}, "", text, 0},
        {"deflated with fields",
         {withFields, deflateBytes(text)},
         std::string("\xFF\xA1\xD0\x18\x03"
                     "abc",
                     8) +
             value,
         text,
         0},
        {"deflated with bytes after the stream",
         {entryWith("slack", 0x01, 300000), deflateBytes(text) + "tail"},
         "",
         text,
         static_cast<std::uint32_t>(deflateBytes(text).size())},
        {"pre-packed", {packed, prePacked}, KX::Internal::makePackedHeader(packed), prePacked, 0},
        {"stored", {entryWith("stored", 0x00), stored}, "", stored, 0},
        {"stored with a block",
         {withBlock, stored},
         std::string("\xFF\xA1\xD0\x20", 4) + block,
         stored,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three bytes in front keep the tested entry from being the first data in the file, so
        // its offset matters.
        const std::vector<FileEntry> records =
            makeArchive({{entryWith("first", 0), "abc"}, c.stored});
        sink = std::make_shared<RecordingSink>();
        OpExtract op(&archive, records[1], sink);
        EXPECT_EQ(op.type, KX::Internal::Extract);
        EXPECT_EQ(op.name, c.stored.entry.name);
        EXPECT_EQ(op.progressMax(), c.stored.bytes.size());

        const int steps = extract(op);
        // Must stop the test if nothing was written, as writes[0] is read next.
        ASSERT_FALSE(sink->writes.empty());
        // Checks that the header is a write of its own, not joined to the first data.
        if (!c.header.empty()) {
            EXPECT_EQ(sink->writes[0], c.header);
        }
        EXPECT_EQ(sink->bytes(), c.header + c.data);
        EXPECT_EQ(op.progress(), c.consumed != 0 ? c.consumed : records[1].archivedSize);
        // Only 0x01 without 0x02 inflates; the number of steps is left open there. For raw data of
        // 2 * blockSize + 5 bytes the count is 2 + 1 = 3, or 4 with a header.
        if ((c.stored.entry.flags & 0x03) != 0x01) {
            // Raw: a step per whole block and one short (maybe empty) step, after the header.
            EXPECT_EQ(steps, static_cast<int>(c.data.size() / blockSize + 1 + !c.header.empty()));
        }
        // What the index reader promises an extraction delivers.
        EXPECT_EQ(sink->bytes().size(), KX::Internal::readFileIndex(path, false)[1].originalSize);
    }
}

TEST_F(ExtractTest, RawCopiesWholeBlocksThenTheRestEvenWhenEmpty) {
    for (const std::uint32_t size : {1u, blockSize - 1, blockSize, blockSize + 1, 2 * blockSize}) {
        SCOPED_TRACE(size);
        // Entry data follows, so a read past the entry would show.
        const std::vector<FileEntry> records =
            makeArchive({{entryWith("raw", 0x00), patternBytes(size, size)},
                         {entryWith("next", 0x00), patternBytes(1000, 9)}});
        sink = std::make_shared<RecordingSink>();
        OpExtract op(&archive, records[0], sink);
        extract(op);

        // A whole multiple of the block ends with an empty write: 131072 bytes give {131072, 0},
        // while 131073 give {131072, 1} and a single byte gives {1}.
        std::vector<std::size_t> expected(size / blockSize, blockSize);
        expected.push_back(size % blockSize);
        std::vector<std::size_t> written;
        for (const std::string& piece : sink->writes) written.push_back(piece.size());
        EXPECT_EQ(written, expected);
        EXPECT_EQ(sink->bytes(), patternBytes(size, size));
    }
}

// An empty entry whose offset points at another entry's zlib stream: reading it as
// unlimited would deliver that stream.
TEST_F(ExtractTest, EmptyEntryReadsNothing) {
    const std::string neighbour = deflateBytes(patternBytes(5000, 4));
    // The writes are listed one by one, empty ones included, so a raw entry without data must
    // still reach the sink once. The value in the second case was never set and appears as four
    // zero bytes.
    const struct {
        const char* name;
        std::uint8_t flags;
        std::vector<std::string> writes;
        bool unexpectedEnd;
    } cases[] = {
        {"raw", 0x00, {""}, false},
        {"raw with a value", 0x10, {std::string("\xFF\xA1\xD0\x10\0\0\0\0", 8), ""}, false},
        {"inflating", 0x01, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FileEntry> records = makeArchive({{entryWith("next", 0x01, 5000), neighbour}});
        FileEntry empty = entryWith("empty", c.flags);
        // Only the offset is taken over; archivedSize is left as a new record has it, so the
        // neighbour's stream lies right where a wrong read would begin.
        empty.offset = records[0].offset;
        sink = std::make_shared<RecordingSink>();
        OpExtract op(&archive, empty, sink);
        op.start();
        if (c.unexpectedEnd) {
            // Inflation needs at least the start of a stream, so having no input is an error here
            // and not an empty result.
            try {
                op.advance();
                ADD_FAILURE() << "inflated an empty entry";
            } catch (const Zlib::Exception& e) {
                EXPECT_EQ(e.message, "Unexpected end of input.");
            }
        } else {
            bool done = false;
            // One step per expected write: the entry with a value takes one for its header and one
            // for the empty data. Only the last step has to report the end.
            for (std::size_t i = 0; i < c.writes.size(); ++i) done = op.advance();
            EXPECT_TRUE(done);
        }
        EXPECT_EQ(sink->writes, c.writes);
        EXPECT_EQ(op.progress(), 0u);
    }
}

// Each failure ends the step with its own exception; the sink keeps what came before it,
// and the operation may be dropped.
TEST_F(ExtractTest, FailuresKeepWhatWasWrittenAndRecover) {
    const std::string stored = patternBytes(3 * blockSize, 5);
    // Random bytes hardly shrink when deflated, so the stream is longer than blockSize + 10 and
    // the cut really falls inside it.
    const std::string noise = TestSupport::randomBytes(3 * blockSize, 42);
    const std::string noisy = deflateBytes(noise);
    const std::string text = patternBytes(100000, 6);
    const std::string textStream = deflateBytes(text);
    FileEntry withBlock = entryWith("block", 0x20);
    withBlock.extraBlock = std::string(16, '\x11');
    const std::string blockHeader = std::string("\xFF\xA1\xD0\x20", 4) + withBlock.extraBlock;

    // The entry is the first behind the header.
    const std::uintmax_t entryOffset =
        KX::Internal::makeArchiveHeader(OperationTestSupport::testGuid()).size();

    enum Failure { StreamFailed, ZlibFailed, SinkFailed };
    // In the first case one block is complete and 10 bytes of the next remain, so the sink holds
    // the header and one block. A sink failing at 1 accepts write 0, the header, and refuses the
    // first data; -1 lets it accept everything.
    const struct {
        const char* name;
        StoredEntry stored;
        std::uint32_t keepAfterEntry;  // bytes of the file behind the entry's offset; 0: all
        std::uint32_t claimedSize;     // archivedSize in the record; 0: the stored length
        int sinkFailsAt;
        Failure failure;
        std::string kept;  // what the sink holds; for inflation, a prefix of it
    } cases[] = {
        {"archive cut inside raw data",
         {withBlock, stored},
         blockSize + 10,
         0,
         -1,
         StreamFailed,
         blockHeader + stored.substr(0, blockSize)},
        {"archive cut inside a zlib stream",
         {entryWith("noise", 0x01, 3 * blockSize), noisy},
         blockSize + 10,
         0,
         -1,
         StreamFailed,
         noise},
        {"zlib stream longer than the entry",
         {entryWith("short", 0x01, 100000), textStream},
         0,
         static_cast<std::uint32_t>(textStream.size() / 2),
         -1,
         ZlibFailed,
         text},
        {"corrupt zlib stream",
         {entryWith("corrupt", 0x01, 100), "this is no zlib stream"},
         0,
         0,
         -1,
         ZlibFailed,
         ""},
        {"sink refuses the data", {withBlock, stored}, 0, 0, 1, SinkFailed, blockHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uintmax_t cutTo = c.keepAfterEntry ? entryOffset + c.keepAfterEntry : 0;
        FileEntry entry = makeArchive({c.stored}, cutTo)[0];
        // Changes only the record in memory. Half the length ends the input in the middle of the
        // zlib stream, although the file holds all of it.
        if (c.claimedSize != 0) entry.archivedSize = c.claimedSize;
        sink = std::make_shared<RecordingSink>();
        sink->failAt = c.sinkFailsAt;

        OpExtract op(&archive, entry, sink);
        op.start();
        // The starting value means nothing until failed is set, which is asserted before thrown is
        // compared.
        Failure thrown = SinkFailed;
        bool failed = false;
        for (int steps = 0; steps < 100 && !failed; ++steps) {
            try {
                if (op.advance()) break;
            } catch (const std::ios::failure&) {
                thrown = StreamFailed;
                failed = true;
            } catch (const Zlib::Exception&) {
                thrown = ZlibFailed;
                failed = true;
            } catch (const std::runtime_error&) {
                thrown = SinkFailed;
                failed = true;
            }
        }
        ASSERT_TRUE(failed);
        EXPECT_EQ(thrown, c.failure);
        // Unlike a copy, whose recover returns false, a failed extraction can be given up and the
        // work can go on.
        EXPECT_TRUE(op.recover());
        EXPECT_LE(op.progress(), op.progressMax());
        const std::string got = sink->bytes();
        // How much was inflated before the failure is not fixed, so any prefix will do. Output
        // longer than kept compares unequal, so the corrupt stream, with kept empty, must have
        // delivered nothing.
        if (entry.flags & 0x01) {
            EXPECT_EQ(c.kept.compare(0, got.size(), got), 0) << "not a prefix of the data";
        } else {
            EXPECT_EQ(got, c.kept);
        }
    }
}

TEST_F(ExtractTest, FailedStreamGivesInvalidOffset) {
    const std::vector<FileEntry> records =
        makeArchive({{entryWith("stored", 0x00), patternBytes(100)}});
    // The stream is already in a failed state when start is called, so the error has to come from
    // start itself, before a header or data reaches the sink, and started has to stay false.
    OperationTestSupport::failStream(archive);
    OpExtract op(&archive, records[0], sink);
    EXPECT_THROW(op.start(), KX::Internal::InvalidOffset);
    EXPECT_FALSE(op.started);
    EXPECT_TRUE(sink->writes.empty());
}

}  // namespace
