/*
 * Drives the copying of one archive entry step by step against real files in a temporary
 * directory, then checks the bytes, the record and the progress it leaves. Except in the 4 GiB
 * test, a round first calls makeOld, which closes the streams and writes the old archive, and then
 * openRewrite, which opens both streams and writes the new header, so that newStart is where the
 * first copy lands. The copy reads from archive, writes to output and appends its record to
 * newEntries, which outlives a round and has to be emptied between rounds.
 */
#include "archive/internal/op_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/exception.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/file_index.h"
#include "archive/internal/internal_errors.h"
#include "archive/internal/op_copy.h"
#include "archive/internal/op_file_head.h"
#include "archive/internal/op_file_index.h"
#include "unit/archive/internal/op_copy_test_support.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/test_support.h"

namespace {

// Bytes a copy is expected to move per step; the step counts and progress values below follow from
// it.
constexpr std::uint32_t blockSize = 131072;

using KX::Internal::FileEntry;
using KX::Internal::OpCopy;
using OperationTestSupport::CopyTest;
using OperationTestSupport::entryNamed;
using OperationTestSupport::openStream;
using OperationTestSupport::runToEnd;
using OperationTestSupport::StoredEntry;
using OperationTestSupport::writeArchive;
using TestSupport::patternBytes;
using TestSupport::readFile;

// Leaves out offset, which changes when an entry moves; the callers check it on their own.
void expectSameRecord(const FileEntry& copy, const FileEntry& old) {
    EXPECT_EQ(copy.name, old.name);
    EXPECT_EQ(copy.archivedSize, old.archivedSize);
    EXPECT_EQ(copy.dataSize, old.dataSize);
    EXPECT_EQ(copy.originalSize, old.originalSize);
    EXPECT_EQ(copy.flags, old.flags);
    EXPECT_EQ(copy.extraString, old.extraString);
    EXPECT_EQ(copy.extraBlock, old.extraBlock);
    EXPECT_EQ(copy.extraValue, old.extraValue);
}

TEST_F(CopyTest, CopiesOneBlockPerStepAndRecordsTheEntryWhenDone) {
    for (const std::uint32_t size :
         {0u, 1u, blockSize - 1, blockSize, blockSize + 1, 2 * blockSize + 7}) {
        SCOPED_TRACE(size);
        const std::string bytes = patternBytes(size, size);
        // The five bytes of the first entry push the tested one further back, so a copy that
        // ignored the record's offset would show. Flags 0x39 give the record all three extra
        // fields; 0x01 is set too, yet the bytes are plain pattern data, since a copy does not
        // inflate them.
        const std::vector<FileEntry> old =
            makeOld({{entryNamed("before"), "12345"}, {entryNamed("it", 0x39), bytes}});
        openRewrite();
        newEntries.clear();

        OpCopy op(&archive, &output, old[1], &newEntries);
        EXPECT_EQ(op.type, KX::Internal::Copy);
        EXPECT_EQ(op.name, "it");
        EXPECT_EQ(op.progressMax(), size);
        op.start();
        EXPECT_EQ(op.progress(), 0u);
        std::uint32_t steps = 0;
        bool done = false;
        // The limit ends the loop if a copy never reports its end; the largest size here needs
        // three steps.
        while (!done && steps < 10) {
            done = op.advance();
            ++steps;
            if (!done) {
                EXPECT_TRUE(newEntries.empty());
                EXPECT_EQ(op.progress(), steps * blockSize);
            }
        }
        // Rounds up to whole blocks: 131073 bytes give (131073 + 131071) / 131072 = 2. The formula
        // would give 0 for an empty entry, which still takes the one step that records it.
        EXPECT_EQ(steps, size == 0 ? 1 : (size + blockSize - 1) / blockSize);
        EXPECT_EQ(op.progress(), size);
        ASSERT_EQ(newEntries.size(), 1u);
        EXPECT_EQ(newEntries[0].offset, newStart);
        expectSameRecord(newEntries[0], old[1]);
        // Without the flush, bytes still in the stream's buffer would be missing from the file
        // size read next.
        output.flush();
        EXPECT_EQ(readFile(newPath).size(), newStart + size);
        EXPECT_EQ(writtenAt(newStart, size), bytes);
    }
}

TEST_F(CopyTest, RewriteLaysKeptEntriesBackToBackInQueueOrder) {
    const std::string deflated = OperationTestSupport::deflateBytes(patternBytes(250000, 3));
    const std::string stored = patternBytes(blockSize + 99, 4);
    const std::string prePacked = OperationTestSupport::deflateBytes(patternBytes(999, 5));
    makeOld({{entryNamed("deflated", 0x01), deflated},
             {entryNamed("dropped", 0x00), "gone"},
             {entryNamed("stored", 0x20), stored},
             {entryNamed("pre-packed", 0x0B), prePacked}});
    // The records as a rewrite gets them, originalSize included.
    const std::vector<FileEntry> old = KX::Internal::readFileIndex(oldPath, false);
    openRewrite();

    // All three copies exist before the first one runs, so the offsets checked below come out
    // right only if a copy takes its offset when it runs, not when it is made.
    std::vector<std::unique_ptr<OpCopy>> copies;
    // Entry 1 is dropped and the last one goes first, so the result can match neither the old
    // order nor the old offsets by chance.
    for (const std::size_t kept : {3u, 0u, 2u}) {
        copies.push_back(std::make_unique<OpCopy>(&archive, &output, old[kept], &newEntries));
    }
    for (auto& copy : copies) runToEnd(*copy);
    // Has to run after the copies, as it writes the list of records they fill.
    KX::Internal::OpFileIndex index(&output, &newEntries);
    runToEnd(index);
    output.close();

    const std::vector<FileEntry> copied = KX::Internal::readFileIndex(newPath, false);
    const std::string file = readFile(newPath);
    // Must stop the test on a mismatch: the loop below indexes two arrays of three elements.
    ASSERT_EQ(copied.size(), 3u);
    std::uint32_t expectedOffset = newStart;
    const std::string* bytes[] = {&prePacked, &deflated, &stored};
    const std::size_t from[] = {3, 0, 2};
    for (std::size_t i = 0; i < copied.size(); ++i) {
        SCOPED_TRACE(copied[i].name);
        expectSameRecord(copied[i], old[from[i]]);
        EXPECT_EQ(copied[i].offset, expectedOffset);
        EXPECT_EQ(file.substr(copied[i].offset, copied[i].archivedSize), *bytes[i]);
        expectedOffset += copied[i].archivedSize;
    }
}

TEST_F(CopyTest, EntryPastTheOldEndFailsOnceWithTheStreamThenWithEndOfFile) {
    const struct {
        const char* name;
        std::uint32_t offsetShift;  // added to the entry's real offset
        std::uint32_t blocksFirst;  // whole blocks that are still there
    } cases[] = {{"cut inside the second block", 0, 1}, {"offset beyond the end", 1000000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = patternBytes(blockSize + 100, 6);
        std::vector<FileEntry> old = makeOld({{entryNamed("short"), bytes}});
        old[0].offset += c.offsetShift;
        // The record now claims three blocks, while the file ends before the second one is
        // complete.
        old[0].archivedSize = 3 * blockSize;
        openRewrite();
        newEntries.clear();

        OpCopy op(&archive, &output, old[0], &newEntries);
        op.start();
        for (std::uint32_t i = 0; i < c.blocksFirst; ++i) EXPECT_FALSE(op.advance());
        EXPECT_THROW(op.advance(), std::ios::failure);
        EXPECT_FALSE(op.recover());
        // The runner tries a copy that cannot recover again: its stream still says why.
        EXPECT_THROW(op.advance(), KX::Internal::EndOfFile);
        EXPECT_THROW(op.advance(), KX::Internal::EndOfFile);

        // A failed copy leaves no record, and progress counts just the blocks that were written in
        // full.
        EXPECT_TRUE(newEntries.empty());
        EXPECT_EQ(op.progress(), c.blocksFirst * blockSize);
        output.flush();
        // The part of the second block that could still be read is not written either.
        EXPECT_EQ(readFile(newPath).size(), newStart + c.blocksFirst * blockSize);
        // With no block copied this asks for zero bytes at the very end of the file, which substr
        // allows.
        EXPECT_EQ(writtenAt(newStart, blockSize * c.blocksFirst),
                  bytes.substr(0, blockSize * c.blocksFirst));
    }
}

// Offsets in the index are 32-bit: a copy that would end beyond them refuses to start.
TEST_F(CopyTest, RefusesToGrowTheArchiveBeyondFourGiB) {
    // The highest end that fits is 0xFFFFFFFF. One byte from there ends at 0x100000000, and
    // 0xFFFFFFF0 + 17 = 0x100000001; start has 64 bits so that these sums do not wrap.
    const struct {
        std::int64_t start;
        std::uint32_t size;
        bool fits;
    } cases[] = {
        {0xFFFFFFFF, 0, true},
        {0xFFFFFFFF, 1, false},
        {0xFFFFFFF0, 17, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + c.size);
        const std::vector<FileEntry> old = makeOld({{entryNamed("edge"), patternBytes(c.size)}});
        archive = openStream(oldPath, std::ios::in);
        output = openStream(newPath, std::ios::out | std::ios::trunc);
        // Seeking past the end does not enlarge the file, so the limit is reached without writing
        // gigabytes. openRewrite is not used because its header would leave the file non-empty.
        output.seekp(c.start);
        newEntries.clear();

        OpCopy op(&archive, &output, old[0], &newEntries);
        if (c.fits) {
            EXPECT_EQ(runToEnd(op), 1);
            ASSERT_EQ(newEntries.size(), 1u);
            EXPECT_EQ(newEntries[0].offset, 0xFFFFFFFFu);
        } else {
            EXPECT_THROW(op.start(), KX::OperationError);
            EXPECT_FALSE(op.started);
            EXPECT_TRUE(newEntries.empty());
        }
        output.close();
        // Zero in each case: the copy that fits is empty, and the refused ones threw before
        // writing.
        EXPECT_EQ(std::filesystem::file_size(newPath), 0u);
    }
}

}  // namespace
