/*
 * Checks that creating an archive leaves exactly three parts in the file: a compressed header, a
 * compressed empty index and a four-byte trailer that counts the bytes from the end back to the
 * start of the index. The sizes are tied together by inflating one stream at a time and comparing
 * its compressed length with the trailer. The remaining tests cover overwriting, distinct GUIDs
 * and refused paths.
 */
#include "archive/create_archive.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "archive/archive_guid.h"
#include "archive/exception.h"
#include "archive/file_list.h"
#include "archive/internal/archive_header.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/test_support.h"
#include "unit/zlib_bytes.h"

namespace {

using TestSupport::Inflated;
using TestSupport::inflateFirstStream;
using TestSupport::trailerOf;

TEST(CreateArchive, WritesHeaderEmptyIndexAndTrailerOnly) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("new.kx");
    KX::createArchive(path);
    const std::string bytes = TestSupport::readFile(path);

    const Inflated header = inflateFirstStream(bytes);
    EXPECT_EQ(KX::Internal::archiveMagic, header.data.substr(0, 8));
    EXPECT_EQ(KX::Internal::archiveHeaderLength, header.data.size());
    // The trailer leads from the end straight back to the end of the header stream...
    EXPECT_EQ(bytes.size() - header.streamLength, trailerOf(bytes));
    // ...where one stream holds the 10-byte empty index and ends right at the trailer.
    const Inflated index = inflateFirstStream(bytes.substr(header.streamLength));
    EXPECT_EQ(10u, index.data.size());
    // The first eight bytes are the index's write time, which changes from run to run; the last
    // two are the record count, zero here.
    EXPECT_EQ(std::string("\x00\x00", 2), index.data.substr(8));
    EXPECT_EQ(bytes.size() - header.streamLength - 4, index.streamLength);

    EXPECT_TRUE(KX::getArchiveFileList(path).empty());
    EXPECT_EQ(35u, KX::getArchiveGUID(path).size());
}

TEST(CreateArchive, ReplacesAnExistingFileWhole) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("old.kx");
    OperationTestSupport::writeArchive(
        path, {{OperationTestSupport::threeByteRecord("old entry"), "old"}});
    // Makes the old file far longer than a new archive: bytes left over from it would put a false
    // trailer at the end.
    TestSupport::writeFile(path, TestSupport::readFile(path) + TestSupport::patternBytes(100000));
    KX::createArchive(path);
    const std::string bytes = TestSupport::readFile(path);
    EXPECT_LT(bytes.size(), 100u);
    EXPECT_EQ(bytes.size() - inflateFirstStream(bytes).streamLength, trailerOf(bytes));
    EXPECT_TRUE(KX::getArchiveFileList(path).empty());
}

TEST(CreateArchive, GivesEachArchiveItsOwnGuid) {
    TestSupport::TempDir dir;
    KX::createArchive(dir.file("one.kx"));
    KX::createArchive(dir.file("two.kx"));
    EXPECT_NE(KX::getArchiveGUID(dir.file("one.kx")), KX::getArchiveGUID(dir.file("two.kx")));
}

TEST(CreateArchive, RefusesAPathThatCannotBeOpened) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("missing") + "/new.kx";
    try {
        KX::createArchive(path);
        ADD_FAILURE() << "no exception";
    } catch (const KX::InvalidArchive& e) {
        // The text is fixed; the path travels separately in archivePath.
        EXPECT_STREQ("Could not open file for output.", e.what());
        EXPECT_EQ(path, e.archivePath);
    }
    // Neither the missing directory nor any file may have been created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

#ifndef _WIN32
// Only a regular file is an archive: a device would swallow it, a pipe would block the host.
TEST(CreateArchive, RefusesWhatIsNoRegularFile) {
    TestSupport::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // /dev/full can be opened and fails on writing, so this message shows a refusal before any
    // output. The FIFO has no reader, so a plain open for writing would hang the test.
    for (const std::string& path : {std::string("/dev/full"), fifo, dir.path().string()}) {
        SCOPED_TRACE(path);
        try {
            KX::createArchive(path);
            ADD_FAILURE() << "no exception";
        } catch (const KX::InvalidArchive& e) {
            EXPECT_STREQ("Could not open file for output.", e.what());
        }
    }
}
#endif

}  // namespace
