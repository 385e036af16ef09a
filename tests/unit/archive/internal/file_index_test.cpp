/*
 * Tests the archive's file index in both directions: entries serialized into one zlib stream, and
 * a file on disk read back by way of its trailer. The helpers build an index layer by layer, from
 * a raw record to a raw index, its deflated stream and a whole file, so a test can damage one
 * layer and leave the others correct. The reader goes the opposite way: the last four bytes say
 * how far before the end the stream starts, the stream is inflated, and records are taken until
 * the data ends. Failures come back as plain values through readFailure, so tables of cases can
 * compare them.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/exception.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/file_index.h"
#include "archive/internal/file_time.h"
#include "unit/test_support.h"
#include "unit/zlib_bytes.h"

namespace {

using KX::Internal::FileEntry;
using KX::Internal::readFileIndex;
using KX::Internal::serializeFileIndex;
using TestSupport::deflateBytes;
using TestSupport::inflateBytes;
using TestSupport::le32;

// Cuts the little-endian form to its low half: 0x0102 is 02 01 00 00 in 32 bits, of which 02 01
// stays.
std::string le16(std::uint16_t value) {
    return le32(value).substr(0, 2);
}

// The inflated form of an index: any write time, the count, then the records as given.
std::string rawIndex(std::uint16_t count, const std::string& records) {
    // The length 8 must be given because the text begins with zero bytes, which would otherwise
    // end it at once. With the two bytes of the count, the first record starts at byte 10.
    return std::string("\x00\x00\x12\x34\x56\x78\x9A\x01", 8) + le16(count) + records;
}

// One record with no optional field, followed by whatever the flags make the reader expect.
std::string rawRecord(const std::string& name, std::uint8_t flags, const std::string& tail = "") {
    // A length byte, the name, a flags byte, then offset, archived size and data size in 32 bits
    // each. The name "a" gives 1 + 1 + 1 + 12 = 15 bytes. A name may have at most 255 bytes, as
    // its length goes into one byte.
    return std::string(1, static_cast<char>(name.size())) + name +
           std::string(1, static_cast<char>(flags)) + le32(0x18) + le32(0x10) + le32(0x20) + tail;
}

// An archive file around an index stream: header stream, entry data, the index stream,
// fill and a trailer that counts stream, fill and itself.
std::string archiveBytes(const std::string& indexStream, const std::string& entryData = "",
                         const std::string& fill = "") {
    // With a stream of 40 bytes and a fill of 7 the trailer is 51: going back 51 bytes from the
    // end leads to the first byte of the stream. Header and entry data lie before that point and
    // do not count.
    return KX::Internal::makeArchiveHeader(std::string(16, '\x42')) + entryData + indexStream +
           fill + le32(static_cast<std::uint32_t>(indexStream.size() + fill.size() + 4));
}

// The file is taken by value, so the caller's copy stays as it was. It must have at least 4 bytes,
// or the start position wraps round and replace throws.
std::string withTrailer(std::string bytes, std::uint32_t trailer) {
    bytes.replace(bytes.size() - 4, 4, le32(trailer));
    return bytes;
}

// The entry data between header and index keeps the two apart, so a reader that starts at a wrong
// position does not find the index by luck.
std::vector<FileEntry> writeAndRead(const TestSupport::TempDir& dir,
                                    const std::vector<FileEntry>& entries, bool sorted) {
    const std::string path = dir.file("index.kx");
    TestSupport::writeFile(path, archiveBytes(serializeFileIndex(entries), "entry data"));
    return readFileIndex(path, sorted);
}

// Sets the fixed fields only. The flags are not matched against the optional fields, so a test can
// build entries in which the two disagree.
FileEntry makeEntry(const std::string& name, std::uint8_t flags, std::uint32_t offset = 0,
                    std::uint32_t archivedSize = 0, std::uint32_t dataSize = 0) {
    FileEntry entry;
    entry.name = name;
    entry.flags = flags;
    entry.offset = offset;
    entry.archivedSize = archivedSize;
    entry.dataSize = dataSize;
    return entry;
}

std::vector<std::string> namesOf(const std::vector<FileEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

// Fields that an outcome does not have stay empty: indexData is filled for BrokenFileIndex alone,
// and a read that succeeds sets nothing but kind.
struct Failure {
    std::string kind;
    std::string message;
    std::string archivePath;
    std::string indexData;
};

// How readFileIndex refuses a file; anything it throws other than the engine's own
// exceptions fails the test on its way out.
Failure readFailure(const std::string& path) {
    try {
        const auto entries = readFileIndex(path, true);
        // An unexpected success becomes a kind that no test asks for, so the comparison fails and
        // prints how many records were read.
        return {"no exception, records: " + std::to_string(entries.size()), "", "", ""};
    } catch (const KX::BrokenFileIndex& e) {
        return {"BrokenFileIndex", e.message, e.archivePath, e.indexData};
    } catch (const KX::InvalidArchive& e) {
        return {"InvalidArchive", e.message, e.archivePath, ""};
    }
}

TEST(SerializeFileIndex, WritesTimeCountAndRecordFieldsInFileOrder) {
    // Each byte of the three numbers is different, so a swapped field or a wrong byte order shows:
    // 0x04030201 must appear as 01 02 03 04. Flags 0x38 combine 0x08 for the string, 0x10 for the
    // value and 0x20 for the block.
    FileEntry full = makeEntry("n", 0x38, 0x04030201, 0x08070605, 0x0C0B0A09);
    full.extraString = "xy";
    full.extraValue = 0x11223344;
    full.extraBlock = "ABCDEFGHIJKLMNOP";
    FileEntry plain = makeEntry("", 0x01, 1, 2, 3);
    // Fields whose flag is absent stay out of the index.
    plain.extraString = "stale";
    plain.extraBlock = std::string(16, 's');
    plain.extraValue = 99;

    // The call takes its time from the clock, so the test can only enclose it between two
    // readings. All three are often the same second, hence "less or equal" below.
    const std::uint64_t before = KX::Internal::fileTimeOf(std::time(nullptr));
    const std::string stream = serializeFileIndex({full, plain});
    const std::uint64_t after = KX::Internal::fileTimeOf(std::time(nullptr));
    const std::string raw = inflateBytes(stream);
    // One run of zlib's default level over the whole raw index.
    EXPECT_EQ(deflateBytes(raw), stream);

    ASSERT_GE(raw.size(), 10u);
    std::uint64_t written = 0;
    // Little-endian: byte 7 is the highest and goes in first. Without the cast a char above 0x7F
    // could be sign-extended and spoil the upper bits.
    for (int i = 7; i >= 0; --i) written = written << 8 | static_cast<unsigned char>(raw[i]);
    EXPECT_LE(before, written);
    EXPECT_LE(written, after);
    // One second is 10000000 units of 100 nanoseconds, so no remainder means no fraction of a
    // second.
    EXPECT_EQ(0u, written % 10000000u);

    // The literals are split so that letters such as "ABC" are not read as further digits of a hex
    // escape, and those with zero bytes carry their length. The second record has an empty name: a
    // length byte of 0, the flags and 12 bytes of numbers make 14.
    const std::string records =
        std::string("\x02\x00", 2) +  // count
        "\x01n\x38"
        "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C"
        "\x02xy"
        "\x44\x33\x22\x11"
        "ABCDEFGHIJKLMNOP" +
        std::string("\x00\x01\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00", 14);
    EXPECT_EQ(records, raw.substr(8));
}

// Time and count are written even without entries. The same ten bytes are the least the reader
// takes for an index, as the case with nine bytes shows.
TEST(SerializeFileIndex, EmptyIndexIsTenBytes) {
    const std::string raw = inflateBytes(serializeFileIndex({}));
    ASSERT_EQ(10u, raw.size());
    EXPECT_EQ(std::string("\x00\x00", 2), raw.substr(8));
}

// Both texts are stored behind a single length byte. A length of 256 would wrap to 0, and the
// reader would take the text for the fields that follow. The message speaks of the name in both
// cases.
TEST(SerializeFileIndex, RefusesTextsLongerThan255Bytes) {
    FileEntry longName = makeEntry(std::string(256, 'n'), 0);
    FileEntry longString = makeEntry("s", 0x08);
    longString.extraString = std::string(256, 'e');
    for (const auto& entry : {longName, longString}) {
        try {
            // The good entry in front shows that entries after the first are checked as well.
            serializeFileIndex({makeEntry("fine", 0), entry});
            ADD_FAILURE() << "no exception";
        } catch (const KX::OperationError& e) {
            EXPECT_STREQ("File entry name is too long.", e.what());
        }
    }
    // Without its flag the long text is not written, so it does no harm.
    longString.flags = 0;
    EXPECT_NO_THROW(serializeFileIndex({longString}));
}

TEST(FileIndex, RecordsRoundTripInFileOrder) {
    std::vector<FileEntry> entries;
    entries.push_back(makeEntry("plain.txt", 0x00, 24, 100, 100));
    entries.push_back(makeEntry("Dir\\Deflated.bin", 0x01, 124, 50, 400));
    entries.push_back(makeEntry("", 0x00));
    entries.push_back(makeEntry("taken over", 0x03, 174, 20, 60));
    FileEntry withString = makeEntry("string", 0x08, 1, 2, 3);
    withString.extraString = "abc";
    entries.push_back(withString);
    FileEntry emptyString = makeEntry("empty string", 0x08);
    entries.push_back(emptyString);
    FileEntry withValue = makeEntry("value", 0x10);
    withValue.extraValue = 0xDEADBEEF;
    entries.push_back(withValue);
    FileEntry withBlock = makeEntry("block", 0x20);
    // The block begins with a zero byte, so its length must be given here, and code that stops at
    // a zero would lose it.
    withBlock.extraBlock = std::string(
        "\x00\xFF\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C"
        "\x0D\x0E",
        16);
    entries.push_back(withBlock);
    std::string allBytes;
    // Each byte value except zero, 255 in all, which is also the longest name a record can hold.
    for (int b = 1; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
    FileEntry everything = makeEntry(allBytes, 0xFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD);
    everything.extraString = std::string(255, '\0');
    everything.extraValue = 0x01020304;
    everything.extraBlock = std::string(16, '\xEE');
    entries.push_back(everything);
    // The bits 0x80, 0x40 and 0x04 select no field. They come back unchanged in the flags, while
    // the two texts are not written and come back empty.
    FileEntry stale = makeEntry("meaningless bits", 0xC4, 5, 6, 7);
    stale.extraString = "junk";
    stale.extraBlock = std::string(16, 'j');
    entries.push_back(stale);
    entries.push_back(makeEntry("plain.txt", 0x00, 1, 1, 1));  // a duplicate keeps its place

    TestSupport::TempDir dir;
    // Read unsorted, because the loop below compares entries by position.
    const auto read = writeAndRead(dir, entries, false);
    ASSERT_EQ(entries.size(), read.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const FileEntry& in = entries[i];
        const FileEntry& out = read[i];
        EXPECT_EQ(in.name, out.name);
        EXPECT_EQ(in.flags, out.flags);
        EXPECT_EQ(in.offset, out.offset);
        EXPECT_EQ(in.archivedSize, out.archivedSize);
        EXPECT_EQ(in.dataSize, out.dataSize);
        EXPECT_EQ((in.flags & 0x08) ? in.extraString : "", out.extraString);
        EXPECT_EQ((in.flags & 0x20) ? in.extraBlock : "", out.extraBlock);
        // Without flag 0x10 the index holds no value, so nothing is asked of what the reader
        // leaves in the field.
        if (in.flags & 0x10) {
            EXPECT_EQ(in.extraValue, out.extraValue);
        }
    }
    // originalSize is the reader's own: header length plus data or stored size.
    EXPECT_EQ(100u, read[0].originalSize);
    // Flag 0x01 makes the data size count, not the 50 stored bytes.
    EXPECT_EQ(400u, read[1].originalSize);
    EXPECT_EQ(0u, read[2].originalSize);
    // The header has 3 bytes of magic, the flags, a length byte and "abc", 8 in all. Without flag
    // 0x01 the 2 stored bytes are added, not the data size of 3.
    EXPECT_EQ(8u + 2u, read[4].originalSize);
    // An empty string still has a header: 3 + 1 bytes and a length byte of 0.
    EXPECT_EQ(5u, read[5].originalSize);
    // The bits 0xC4 bring no header, so the 6 stored bytes are all.
    EXPECT_EQ(6u, read[9].originalSize);
}

TEST(FileIndex, SortedReadUsesTheNoCaseOrder) {
    std::vector<FileEntry> entries;
    // Letters are folded to lower case, so "_" (0x5F) sorts before "A", which counts as 0x61, and
    // "A" before "a0" as its prefix. The unsorted read shows that the file itself keeps the given
    // order.
    for (const char* name : {"b", "A", "_x", "a0"}) entries.push_back(makeEntry(name, 0));
    TestSupport::TempDir dir;
    EXPECT_EQ((std::vector<std::string>{"_x", "A", "a0", "b"}),
              namesOf(writeAndRead(dir, entries, true)));
    EXPECT_EQ((std::vector<std::string>{"b", "A", "_x", "a0"}),
              namesOf(writeAndRead(dir, entries, false)));
}

TEST(FileIndex, RecordCountWrapsAndIsNotTrusted) {
    std::vector<FileEntry> entries;
    // The count has 16 bits, so 65536 entries are written as 0 and 65537 as 1. The reader still
    // delivers them all, since it goes by the end of the data. The number in each offset lets the
    // last record be checked.
    for (std::uint32_t i = 0; i < 65536; ++i) {
        entries.push_back(makeEntry("f" + std::to_string(i), 0, i, i, i));
    }
    const std::string stream = serializeFileIndex(entries);
    EXPECT_EQ(std::string("\x00\x00", 2), inflateBytes(stream).substr(8, 2));

    TestSupport::TempDir dir;
    const std::string path = dir.file("many.kx");
    TestSupport::writeFile(path, archiveBytes(stream));
    const auto read = readFileIndex(path, false);
    ASSERT_EQ(65536u, read.size());
    EXPECT_EQ("f0", read.front().name);
    EXPECT_EQ("f65535", read.back().name);
    EXPECT_EQ(65535u, read.back().offset);

    entries.push_back(makeEntry("one more", 0));
    EXPECT_EQ(std::string("\x01\x00", 2), inflateBytes(serializeFileIndex(entries)).substr(8, 2));

    // The count says 5 or 1, the data holds none or three.
    TestSupport::writeFile(path, archiveBytes(deflateBytes(rawIndex(5, ""))));
    EXPECT_TRUE(readFileIndex(path, false).empty());
    TestSupport::writeFile(
        path, archiveBytes(deflateBytes(
                  rawIndex(1, rawRecord("a", 0) + rawRecord("b", 0) + rawRecord("c", 0)))));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), namesOf(readFileIndex(path, false)));
}

TEST(FileIndex, IgnoresZeroFillAndBytesBeforeTheTrailer) {
    FileEntry entry = makeEntry("kept.txt", 0x01, 30, 40, 50);
    const std::string stream = serializeFileIndex({entry});
    // The trailer still leads to the first byte of the stream, and a zlib stream marks its own
    // end, so what follows is not looked at. The last fill is a complete second index that must
    // not be taken, although it lies closer to the trailer.
    const std::string fills[] = {
        std::string(1, '\0'),
        std::string(7, '\0'),
        std::string(300000, '\0'),  // beyond one read block
        TestSupport::patternBytes(5000),
        serializeFileIndex({makeEntry("stale index", 0)}),
    };
    TestSupport::TempDir dir;
    const std::string path = dir.file("filled.kx");
    for (const auto& fill : fills) {
        SCOPED_TRACE(fill.size());
        TestSupport::writeFile(path, archiveBytes(stream, "entry data", fill));
        const auto read = readFileIndex(path, true);
        ASSERT_EQ(1u, read.size());
        EXPECT_EQ("kept.txt", read[0].name);
        EXPECT_EQ(50u, read[0].originalSize);
    }
}

TEST(FileIndex, FindsAnIndexBeyondFourGiB) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("large.kx");
    // This is 4294967396. Cut to 32 bits it would be 100, and a reader that counts so would look
    // among the zeros near the start.
    const std::uint64_t start = (std::uint64_t{1} << 32) + 100;
    {
        // The inner scope closes the stream, so the header is on disk before the file is resized.
        std::ofstream out(path, std::ios::binary);
        out << KX::Internal::makeArchiveHeader(std::string(16, '\x42'));
    }
    // Sparse where the file system allows it: nothing is written up to the index.
    std::filesystem::resize_file(path, start);
    {
        // Opening with in and out keeps the contents; out alone would truncate the file.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(start));
        const std::string stream = serializeFileIndex({makeEntry("far", 0, 1, 2, 3)});
        out << stream << le32(static_cast<std::uint32_t>(stream.size() + 4));
        ASSERT_TRUE(out.good());
    }
    const auto read = readFileIndex(path, true);
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ("far", read[0].name);

    // A trailer that reaches back over gigabytes of zeros fails on the zeros, and its size
    // turns into no huge allocation.
    std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).seekp(-4, std::ios::end)
        << le32(0xFFFFFF00u);
    // 0xFFFFFF00 is less than the file size, so it passes as an offset and leads to byte 360 plus
    // the stream's length, among the zeros. As a zlib header 00 00 passes the check modulo 31 but
    // names method 0 and not 8, hence this message.
    const Failure failure = readFailure(path);
    EXPECT_EQ("InvalidArchive", failure.kind);
    EXPECT_EQ("Zlib error when uncompressing file index: unknown compression method",
              failure.message);
}

TEST(FileIndex, RefusesFilesWithoutAReadableIndex) {
    const std::string emptyIndex = deflateBytes(rawIndex(0, ""));
    const std::string valid = archiveBytes(emptyIndex, "entry data");
    std::string badCheck = valid;
    // The byte just before the four of the trailer is the last of the stream's check value. The
    // data inflates completely and only the final comparison fails.
    badCheck[badCheck.size() - 5] = static_cast<char>(badCheck[badCheck.size() - 5] ^ 0x01);
    const std::string text = "This is plain text, not a zlib stream.";
    const std::string withText = archiveBytes(emptyIndex, text);
    // Three bytes into the text, so that the reader starts in the middle of entry data.
    const std::size_t textStart = KX::Internal::makeArchiveHeader(std::string(16, '\x42')).size();
    // The distance from the end of the file to the fourth byte of the text. The "s" and the blank
    // found there read as 0x7320, which is no multiple of 31 and so no zlib header.
    const auto intoText = static_cast<std::uint32_t>(withText.size() - textStart - 3);

    const std::string offset = "No valid file index offset.";
    const std::string zlib = "Zlib error when uncompressing file index: ";
    const std::string noIndex = "No valid file index found.";
    struct Case {
        const char* name;
        std::string contents;
        std::string message;
    };
    // The cases follow the reader's steps: the trailer must be smaller than the file, the stream
    // must inflate, and the result must have ten bytes or more. A trailer of zero passes the first
    // step, but it points to the end of the file, where there is no input to inflate.
    const Case cases[] = {
        {"empty file", "", offset},
        {"trailer equal to the size", withTrailer(valid, static_cast<std::uint32_t>(valid.size())),
         offset},
        {"trailer beyond the size", withTrailer(valid, 0xFFFFFFFF), offset},
        {"one byte", "\x01", zlib + "Unexpected end of input."},
        {"three bytes", "\xFF\xFF\xFF", zlib + "Unexpected end of input."},
        {"four zero bytes", std::string(4, '\0'), zlib + "Unexpected end of input."},
        {"trailer of zero", withTrailer(valid, 0), zlib + "Unexpected end of input."},
        {"trailer into entry data", withTrailer(withText, intoText),
         zlib + "incorrect header check"},
        {"damaged index checksum", badCheck, zlib + "incorrect data check"},
        {"index of no bytes", archiveBytes(deflateBytes("")), noIndex},
        {"index of nine bytes", archiveBytes(deflateBytes(rawIndex(0, "").substr(0, 9))), noIndex},
    };
    TestSupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("broken.kx");
        TestSupport::writeFile(path, c.contents);
        const Failure failure = readFailure(path);
        EXPECT_EQ("InvalidArchive", failure.kind);
        EXPECT_EQ(c.message, failure.message);
        EXPECT_EQ(path, failure.archivePath);
        // The reader has closed the file again (this matters on Windows).
        EXPECT_TRUE(std::filesystem::remove(path));
    }
}

TEST(FileIndex, RefusesCutRecordsWithTheWholeIndexData) {
    // Flags 0x39 ask for all the optional fields, which follow in the fixed order string, value,
    // block.
    const std::string whole =
        rawRecord("whole", 0x39, std::string("\x01s", 2) + le32(7) + std::string(16, 'b'));
    struct Case {
        const char* name;
        std::string raw;
    };
    // Data that ends between two records is a normal end, so each case stops inside one. A lone
    // zero byte is an empty name without its flags. Length 9 with three bytes behind it runs past
    // the end. Twelve of the 15 bytes of record "a" leave a single byte of the data size.
    const Case cases[] = {
        {"one byte after the last record", rawIndex(1, whole + std::string(1, '\0'))},
        {"name length past the end", rawIndex(1, whole + "\x09"
                                                         "abc")},
        {"cut inside the sizes", rawIndex(1, rawRecord("a", 0).substr(0, 12))},
        {"flags byte missing", rawIndex(1,
                                        "\x01"
                                        "a")},
        {"extraString length missing", rawIndex(1, rawRecord("a", 0x08))},
        {"extraString cut", rawIndex(1, rawRecord("a", 0x08,
                                                  "\x05"
                                                  "abcd"))},
        {"extraValue cut", rawIndex(1, rawRecord("a", 0x10, "abc"))},
        {"extraBlock of 15 bytes", rawIndex(1, rawRecord("a", 0x20, std::string(15, 'b')))},
        {"extraBlock missing after a whole record",
         rawIndex(2, whole + rawRecord("a", 0x30, le32(1)))},
    };
    TestSupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("cut.kx");
        TestSupport::writeFile(path, archiveBytes(deflateBytes(c.raw), "entry data"));
        const Failure failure = readFailure(path);
        EXPECT_EQ("BrokenFileIndex", failure.kind);
        EXPECT_EQ("Input error in file index.", failure.message);
        EXPECT_EQ(path, failure.archivePath);
        // The exception carries the inflated index from its first byte, with time, count and the
        // good records, not just the cut remainder.
        EXPECT_EQ(c.raw, failure.indexData);
        EXPECT_TRUE(std::filesystem::remove(path));
    }

    // The same index without the cut record reads.
    const std::string path = dir.file("whole.kx");
    TestSupport::writeFile(path, archiveBytes(deflateBytes(rawIndex(1, whole))));
    const auto read = readFileIndex(path, false);
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ("s", read[0].extraString);
}

TEST(FileIndex, RefusesAMissingFile) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("missing.kx");
    // The directory exists but the file was never made, so opening is the step that fails, and the
    // error must still name the path.
    const Failure failure = readFailure(path);
    EXPECT_EQ("InvalidArchive", failure.kind);
    EXPECT_EQ("Could not open the archive.", failure.message);
    EXPECT_EQ(path, failure.archivePath);
}

}  // namespace
