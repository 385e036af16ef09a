/*
 * Runs the header operation on an existing archive and compares the file byte for byte with its
 * earlier content. The stream is put into the failed state first, so the operation has to recover
 * it by itself. Reading the GUID and the file index back through the ordinary readers then shows
 * that the archive still opens, with the new GUID and the old records.
 */
#include "archive/internal/op_file_head.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_guid.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/file_index.h"
#include "archive/internal/guid_text.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::Internal::FileEntry;
using KX::Internal::OpFileHead;
using OperationTestSupport::FrameOperationsTest;
using OperationTestSupport::namesOf;
using OperationTestSupport::openStream;
using OperationTestSupport::runToEnd;
using OperationTestSupport::threeStoredEntries;
using OperationTestSupport::writeArchive;
using TestSupport::readFile;

TEST_F(FrameOperationsTest, HeaderGoesToByteZeroOfAFailedStreamAndLeavesTheRestAlone) {
    const std::vector<FileEntry> records = writeArchive(path, threeStoredEntries());
    const std::string before = readFile(path);
    const std::string newGuid("fedcba9876543210", 16);
    const std::string newHeader = KX::Internal::makeArchiveHeader(newGuid);
    // A longer header would run over the first stored bytes, and the comparison of the rest below
    // could not hold.
    ASSERT_LE(newHeader.size(),
              KX::Internal::makeArchiveHeader(OperationTestSupport::testGuid()).size());

    std::fstream stream = openStream(path);
    // Seeks and writes have no effect while a stream is failed, so the header reaches byte 0 only
    // if the operation clears that state first.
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

}  // namespace
