// Only regular files are archives and files to add; an archive may be longer than a file
// to add may be.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/added_file.h"
#include "archive/archive_guid.h"
#include "archive/create_archive.h"
#include "archive/exception.h"
#include "archive/file_list.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/byte_codec.h"
#include "archive/internal/file_index.h"
#include "archive/internal/guid_text.h"
#include "archive/transaction.h"
#include "io/file_error.h"
#include "io/string_sink.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using TestSupport::errorOf;
using TestSupport::TempDir;

// Paths that name something other than a regular file; none of them may be opened as one
// (a pipe would block for ever).
std::vector<std::string> nonFiles(const TempDir& dir) {
    // The directory itself heads the list, so the loops over it have a case to run on Windows too,
    // where the rest is compiled out.
    std::vector<std::string> paths = {dir.path().string()};
#ifndef _WIN32
    const std::string fifo = dir.file("fifo");
    // The pipe joins the list only if it was created. Without the check a failed mkfifo would
    // leave a missing path, and the tests would then try a missing file in place of a pipe.
    if (::mkfifo(fifo.c_str(), 0600) == 0) paths.push_back(fifo);
    paths.push_back("/dev/null");
#endif
    return paths;
}

TEST(FileKinds, OnlyRegularFilesAreAdded) {
    TempDir dir;
    for (const std::string& path : nonFiles(dir)) {
        SCOPED_TRACE(path);
        EXPECT_EQ("Couldn't open file " + path,
                  errorOf<IO::FileError>([&] { KX::openAddedFile(path); }));
    }
    TestSupport::writeFile(dir.file("file"), "bytes");
    // The counterpart to the refusals above: a regular file opens, and its size is the five
    // characters of "bytes".
    EXPECT_EQ(5u, KX::openAddedFile(dir.file("file"))->size());
}

TEST(FileKinds, OnlyRegularFilesAreArchives) {
    TempDir dir;
    for (const std::string& path : nonFiles(dir)) {
        SCOPED_TRACE(path);
        EXPECT_EQ("Could not open archive file.",
                  errorOf<KX::InvalidArchive>([&] { KX::getArchiveGUID(path); }));
        EXPECT_EQ("Could not open the archive.",
                  errorOf<KX::InvalidArchive>([&] { KX::getArchiveFileList(path); }));
        // The constructor stands outside errorOf, so it has to accept a path it can't open. The
        // refusal is expected from initialize().
        KX::Transaction transaction(path, 6, false, false);
        EXPECT_EQ("Could not open archive file.",
                  errorOf<KX::InvalidArchive>([&] { transaction.initialize(); }));
    }
}

// Entry data may end just below 4 GiB, so the index and trailer can lie beyond it.
TEST(FileKinds, ArchiveEndingPast4GiBIsReadable) {
    TempDir dir;
    const std::string archive = dir.file("big.kx");
    const std::string guid(16, '\x5a');
    std::string head = KX::Internal::makeArchiveHeader(guid);
    KX::Internal::FileEntry entry;
    entry.name = "a";
    // The data starts right behind the header stream, so its offset is that stream's length.
    // Offsets are 32 bits wide, which is why only the index and trailer are put beyond 4 GiB here.
    entry.offset = static_cast<std::uint32_t>(head.size());
    entry.archivedSize = entry.dataSize = 4;
    head += "data";
    std::string tail = KX::Internal::serializeFileIndex({entry});
    // The trailer counts itself: index length plus its own 4 bytes. File length minus trailer is
    // then the start of the index.
    KX::Internal::put(tail, static_cast<std::uint32_t>(tail.size() + 4));
    {
        std::ofstream out(archive, std::ios::binary);
        out << head;
        // Seeking past the end before writing leaves a hole that a sparse file needn't store. The
        // index starts 100 bytes beyond 4 GiB, so a position cut to 32 bits would land at byte
        // 100.
        out.seekp(std::streamoff(0x100000000LL) + 100);
        out << tail;
        out.close();
        // The check follows close(), which writes out what is still buffered and sets the fail
        // state if that goes wrong. The size is only asked for when the stream is still good.
        if (!out || fs::file_size(archive) < 0x100000000ULL) {
            GTEST_SKIP() << "this file system holds no sparse file of 4 GiB";
        }
    }
    EXPECT_EQ(KX::Internal::guidToString(guid), KX::getArchiveGUID(archive));
    ASSERT_EQ(1u, KX::getArchiveFileList(archive).size());
    std::string data;
    KX::Transaction transaction(archive, 6, false, false);
    transaction.extractFile("a", new IO::StringSink(&data));
    transaction.execute();
    EXPECT_EQ("", TransactionTestSupport::protocolText(transaction));
    EXPECT_EQ("data", data);
}

}  // namespace
