/*
 * Checks the header that makePackedHeader() builds from an entry's flags and extra fields, and
 * that the index reader arrives at a matching original size for the same entry. One table of cases
 * feeds both tests: the first compares header bytes, the second sends all entries through a
 * serialized index in a file and compares the sizes read back.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/internal/archive_header.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/file_index.h"
#include "archive/internal/packed_header.h"
#include "unit/test_support.h"
#include "unit/zlib_bytes.h"

namespace {

using KX::Internal::FileEntry;
using KX::Internal::makePackedHeader;
using TestSupport::deflateBytes;

const std::string magic("\xFF\xA1\xD0", 3);
const std::string value("\x11\x22\x33\x44", 4);  // extraValue 0x44332211, little-endian
const std::string block("0123456789ABCDEF");

// The original size is the header's length, deflated where that applies, plus a data length:
// dataSize when flag 0x01 is set without 0x02, otherwise archivedSize. Flags 0x39 with "abc" give
// 3 magic bytes, 1 flag byte, 1 length byte, 3 characters, 4 value bytes and 16 block bytes, so 28
// + 5000 = 5028.
struct Case {
    const char* name;
    std::uint8_t flags;
    std::string extraString;
    std::uint32_t dataSize;
    std::string plain;  // the header before any deflation, or empty when there is none
    bool deflated;
    std::uint32_t originalSize;  // with archivedSize 1000
};

// Every entry carries all three fields; only its flags decide which of them count.
FileEntry entryFor(const Case& c) {
    FileEntry entry;
    entry.name = c.name;
    entry.flags = c.flags;
    entry.offset = 40;
    // This differs from the dataSize of every case, so a size computed from the wrong one of the
    // two shows up.
    entry.archivedSize = 1000;
    entry.dataSize = c.dataSize;
    entry.extraString = c.extraString;
    entry.extraValue = 0x44332211;
    entry.extraBlock = block;
    return entry;
}

// In the expected headers the flag byte loses 0x02 if that is set, and otherwise 0x01: 0x2B
// becomes 0x29, 0x39 becomes 0x38. Without any of 0x08, 0x10 and 0x20 there is no header, except
// for 0x01 and 0x02 together. The last case wraps: 0xFFFFFFFC + 8 is 4 in 32 bits.
std::vector<Case> cases() {
    const std::string deflatedOnly = deflateBytes(magic + "\x01");
    // A hex escape takes in every hex digit behind it. The letter s ends this one, but "abc" in
    // the table needs a literal of its own.
    const std::string takenOverFields = deflateBytes(magic + "\x29\x01s" + block);
    const std::string carriedBits = deflateBytes(magic + "\xD5" + value);
    return {
        {"0x01, compressed add", 0x01, "", 5000, "", false, 5000},
        {"0x00, stored", 0x00, "", 5000, "", false, 1000},
        {"0x11, compressed add with value", 0x11, "", 5000, magic + "\x10" + value, false, 5008},
        {"0x03, taken over", 0x03, "", 5000, magic + "\x01", true,
         static_cast<std::uint32_t>(deflatedOnly.size()) + 1000},
        {"0x39, all fields", 0x39, "abc", 5000,
         magic +
             "\x38\x03"
             "abc" +
             value + block,
         false, 5028},
        {"0x02 alone", 0x02, "", 5000, "", false, 1000},
        {"0x0A, stored with string", 0x0A, "q", 5000, magic + "\x08\x01q", false, 1006},
        {"0x08, empty string", 0x08, "", 5000, magic + std::string("\x08\x00", 2), false, 1005},
        {"0x10 ignores the other fields", 0x10, "unused", 5000, magic + "\x10" + value, false,
         1008},
        {"0x2B, taken over with fields", 0x2B, "s", 5000, magic + "\x29\x01s" + block, true,
         static_cast<std::uint32_t>(takenOverFields.size()) + 1000},
        {"0xC4, carried bits without fields", 0xC4, "", 5000, "", false, 1000},
        {"0xD5, carried bits with value", 0xD5, "", 5000, magic + "\xD4" + value, false, 5008},
        {"0xD7, carried bits taken over", 0xD7, "", 5000, magic + "\xD5" + value, true,
         static_cast<std::uint32_t>(carriedBits.size()) + 1000},
        {"0x11 wraps in 32 bits", 0x11, "", 0xFFFFFFFC, magic + "\x10" + value, false, 4},
    };
}

TEST(PackedMagic, IsFFA1D0) {
    EXPECT_EQ(magic, KX::Internal::packedMagic);
}

TEST(MakePackedHeader, BuildsThePlainOrDeflatedHeaderTheFlagsCallFor) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string header = makePackedHeader(entryFor(c));
        // The deflated form is one default-level stream, byte for byte.
        EXPECT_EQ(c.deflated ? deflateBytes(c.plain) : c.plain, header);
    }
}

TEST(MakePackedHeader, FixesTheOriginalSizeThatTheIndexReaderComputes) {
    std::vector<FileEntry> entries;
    for (const auto& c : cases()) entries.push_back(entryFor(c));
    const std::string stream = KX::Internal::serializeFileIndex(entries);
    // The trailer counts its own 4 bytes along with the index stream.
    const std::string trailer = TestSupport::le32(static_cast<std::uint32_t>(stream.size() + 4));
    TestSupport::TempDir dir;
    const std::string path = dir.file("packed.kx");
    // No entry bytes are stored although the records name offsets and sizes; header, index and
    // trailer are enough to read the index.
    TestSupport::writeFile(
        path, KX::Internal::makeArchiveHeader(std::string(16, '\x01')) + stream + trailer);

    const auto read = KX::Internal::readFileIndex(path, false);
    const auto expected = cases();
    ASSERT_EQ(expected.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].originalSize, read[i].originalSize);
    }
}

}  // namespace
