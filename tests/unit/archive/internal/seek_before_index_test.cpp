/*
 * Checks how SeekBeforeIndex uses the 32-bit trailer that ends a file to place the stream that
 * many bytes before the end. A table of byte strings is written to the same path in turn, and a
 * fresh stream is opened for each. A trailer larger than the file must raise InvalidOffset, and a
 * file too short to hold a trailer must raise a stream failure.
 */
#include "archive/internal/seek_before_index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "archive/internal/internal_errors.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::Internal::FileEntry;
using KX::Internal::InvalidOffset;
using KX::Internal::SeekBeforeIndex;
using OperationTestSupport::FrameOperationsTest;
using OperationTestSupport::openStream;
using OperationTestSupport::runToEnd;
using OperationTestSupport::threeStoredEntries;
using OperationTestSupport::writeArchive;
using TestSupport::le32;
using TestSupport::readFile;
using TestSupport::writeFile;

TEST_F(FrameOperationsTest, SeekPutsBothPositionsOnTheOldIndexOrRefusesTheTrailer) {
    const std::vector<FileEntry> records = writeArchive(path, threeStoredEntries());
    const std::string archive = readFile(path);
    enum Outcome { Position, Invalid, StreamFailure };
    const struct {
        const char* name;
        std::string bytes;
        Outcome outcome;
        // Compared for the Position outcome alone. The expected value is the file's length minus
        // its trailer: "ab" and le32(6) make 6 bytes, so 6 - 6 = 0, while le32(7) would point one
        // byte before the start.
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
                EXPECT_EQ(static_cast<std::streamoff>(stream.tellp()), c.position);
                EXPECT_EQ(static_cast<std::streamoff>(stream.tellg()), c.position);
                break;
            case Invalid:
                EXPECT_THROW(op.start(), InvalidOffset);
                // A start that throws must leave the operation marked as not started.
                EXPECT_FALSE(op.started);
                break;
            case StreamFailure:
                EXPECT_THROW(op.start(), std::ios::failure);
                break;
        }
    }
}

}  // namespace
