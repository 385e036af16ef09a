/*
 * Checks the archive listing from two sides: the entries read from an index on disk, and the text
 * columns they are printed in. The listing tests build small archives out of a header, a few
 * filler bytes, a serialized index and a trailer, then compare the result with the index reader's
 * own records or with the exception it raises. The text tests need no archive; they stream
 * hand-made entries and compare whole lines, including how the output treats alignment and fill
 * already set on the stream.
 */
#include "archive/file_list.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "archive/exception.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/file_index.h"
#include "unit/test_support.h"

namespace {

using KX::Internal::FileEntry;

// The sizes in the entries aren't backed by data: ten filler bytes stand in for all of them, even
// for an entry that claims 400. A listing can therefore only succeed if it relies on the index
// alone.
void writeArchive(const std::string& path, const std::vector<FileEntry>& entries) {
    const std::string stream = KX::Internal::serializeFileIndex(entries);
    TestSupport::writeFile(
        path, KX::Internal::makeArchiveHeader(std::string(16, '\x07')) + "entry data" + stream +
                  TestSupport::le32(static_cast<std::uint32_t>(stream.size() + 4)));
}

FileEntry makeEntry(const std::string& name, std::uint8_t flags, std::uint32_t archivedSize,
                    std::uint32_t dataSize) {
    FileEntry entry;
    entry.name = name;
    entry.flags = flags;
    entry.archivedSize = archivedSize;
    entry.dataSize = dataSize;
    entry.extraValue = 5;
    return entry;
}

TEST(GetArchiveFileList, ListsNamesInNoCaseOrderWithTheReadersSizes) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("list.kx");
    // The names are given out of order so that sorting shows. The two sizes differ in each entry,
    // which tells which one is listed: "b" with flags 0x00 reports its archived 10 and not 99, "A"
    // with 0x01 reports 200, and "_x" with 0x11 reports 300 + 8 = 308.
    std::vector<FileEntry> entries = {
        makeEntry("b", 0x00, 10, 99),
        makeEntry("A", 0x01, 20, 200),
        makeEntry("_x", 0x11, 30, 300),  // 8 header bytes before the data
        makeEntry("Dir\\a", 0x03, 40, 400),
    };
    writeArchive(path, entries);

    const KX::FileList list = KX::getArchiveFileList(path);
    // These records are expected in the same order as the list, so index i names the same entry in
    // both when the sizes are compared below.
    const auto records = KX::Internal::readFileIndex(path, true);
    ASSERT_EQ(4u, list.size());
    ASSERT_EQ(records.size(), list.size());
    // The underscore in first place shows that case is folded to lower: '_' (0x5F) sorts before
    // 'a' (0x61) but would come after 'A' (0x41).
    const char* names[] = {"_x", "A", "b", "Dir\\a"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(names[i], list[i].fileName);
        EXPECT_EQ(records[i].originalSize, list[i].originalSize);
        EXPECT_EQ(records[i].archivedSize, list[i].archivedSize);
    }
    EXPECT_EQ(308u, list[0].originalSize);
    EXPECT_EQ(200u, list[1].originalSize);
    EXPECT_EQ(10u, list[2].originalSize);
    EXPECT_EQ(30u, list[0].archivedSize);

    // A list is a snapshot: a new index shows only in a new list.
    writeArchive(path, {makeEntry("new", 0, 1, 1)});
    EXPECT_EQ(4u, list.size());
    const KX::FileList again = KX::getArchiveFileList(path);
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ("new", again[0].fileName);
}

TEST(GetArchiveFileList, PassesReaderFailuresOn) {
    TestSupport::TempDir dir;
    const std::string missing = dir.file("missing.kx");
    try {
        KX::getArchiveFileList(missing);
        ADD_FAILURE() << "no exception";
    } catch (const KX::InvalidArchive& e) {
        EXPECT_STREQ("Could not open the archive.", e.what());
        EXPECT_EQ(missing, e.archivePath);
    }

    // An index whose only record is cut after its name.
    const std::string path = dir.file("broken.kx");
    // The explicit length of 12 is needed because the text starts with zero bytes; without it the
    // string would be empty.
    const std::string raw("\0\0\0\0\0\0\0\0\x01\x00\x01z", 12);
    // compressBound gives the largest length the stream can take. compress2 then overwrites size
    // with the real length, which the resize below and the trailer both use.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string stream(size, '\0');
    ASSERT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&stream[0]), &size,
                              reinterpret_cast<const Bytef*>(raw.data()),
                              static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION));
    // Twelve raw bytes compress to far less than 252, so the stream length plus 4 fits in the
    // lowest trailer byte and the other three can be zero.
    stream.resize(size);
    // Something must precede the index for its trailer to be smaller than the file.
    TestSupport::writeFile(
        path,
        "entry data" + stream + std::string(1, static_cast<char>(size + 4)) + std::string(3, '\0'));
    try {
        KX::getArchiveFileList(path);
        ADD_FAILURE() << "no exception";
    } catch (const KX::BrokenFileIndex& e) {
        EXPECT_STREQ("Input error in file index.", e.what());
        // The exception carries the inflated index, so the full raw bytes come back although the
        // record in them can't be parsed.
        EXPECT_EQ(raw, e.indexData);
    }
}

TEST(FileListText, PrintsFixedColumns) {
    std::ostringstream out;
    KX::printFileListHeader(out);
    // The second name has 4 + 60 = 64 characters, six more than its column. It is printed whole
    // and pushes the other columns to the right. 4294967295 is the largest 32-bit size and fills
    // its ten digits exactly.
    out << KX::FileListEntry{"a.txt", 1234, 56}
        << KX::FileListEntry{"Dir\\" + std::string(60, 'n'), 4294967295u, 0};
    // The fill is a blank again after the rule.
    out << std::setw(3) << 7;

    // The columns are 58, 11 and 9 characters wide between the bars: "Filename" plus 50 blanks
    // makes 58, and "a.txt" plus 53 does too.
    const std::string expected = "Filename" + std::string(50, ' ') + "|  Filesize |   Packed\n" +
                                 std::string(58, '-') + "|" + std::string(11, '-') + "|" +
                                 std::string(9, '-') + "\n" + "a.txt" + std::string(53, ' ') +
                                 "|      1234 |       56\n" + "Dir\\" + std::string(60, 'n') +
                                 "|4294967295 |        0\n" + "  7";
    EXPECT_EQ(expected, out.str());
}

TEST(FileListText, EntryColumnsDoNotDependOnTheStreamsAlignment) {
    std::ostringstream out;
    // With right alignment set beforehand the name must still start at the left edge; with left
    // alignment, in the next statement, the numbers must still end at the right.
    out << std::right << KX::FileListEntry{"x", 1, 2};
    out << std::left << KX::FileListEntry{"y", 3, 4};
    EXPECT_EQ("x" + std::string(57, ' ') + "|         1 |        2\n" + "y" + std::string(57, ' ') +
                  "|         3 |        4\n",
              out.str());
}

TEST(FileListText, HeaderIsPaddedWithBlanksWhateverTheStreamsFill) {
    std::ostringstream out;
    out << std::setfill('*');
    KX::printFileListHeader(out);
    // Cutting after the first newline compares the heading alone and leaves out the rule under it.
    EXPECT_EQ("Filename" + std::string(50, ' ') + "|  Filesize |   Packed\n",
              out.str().substr(0, out.str().find('\n') + 1));
}

}  // namespace
