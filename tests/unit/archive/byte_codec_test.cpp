/*
 * Pins down the byte-level helpers under the archive format: fixed-width little-endian fields,
 * length-prefixed strings, case-blind name order and search, and file times. The readers share one
 * protocol: a cursor and a count of bytes left move forward together, and a read that would pass
 * the end throws InputError. The tests therefore look at value, cursor and count after failures as
 * well as successes. Name search is tried on entries already sorted by the same comparison, and
 * times are checked against a plain linear formula.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "archive/internal/byte_codec.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/file_time.h"
#include "archive/internal/internal_errors.h"
#include "archive/internal/no_case_less.h"

namespace {

using KX::Internal::FileEntry;
using KX::Internal::InputError;
using KX::Internal::NoCaseLess;

// The pointer leads into the string's own buffer, so the string must outlive the cursor and stay
// unmodified; a temporary would leave it dangling.
const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(Put, AppendsLittleEndianBytesOfEachWidth) {
    std::string out = "x";
    KX::Internal::put(out, std::uint16_t{0x0201});
    KX::Internal::put(out, std::uint32_t{0x06050403});
    KX::Internal::put(out, std::uint64_t{0x0E0D0C0B0A090807});
    KX::Internal::put(out, std::uint32_t{0xFFFFFFFF});
    EXPECT_EQ(std::string("x\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E"
                          "\xFF\xFF\xFF\xFF"),
              out);
}

TEST(Get, ReadsEachWidthLittleEndianAndAdvances) {
    // The fields take 1 + 2 + 4 of the 8 bytes. Many have the top bit set, so a byte widened as
    // signed would spoil the result: 01 82 must give 0x8201.
    const std::string data("\x81\x01\x82\xF1\xF2\xF3\x84\x7F", 8);
    const unsigned char* cursor = bytesOf(data);
    std::uint32_t left = 8;
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    KX::Internal::get(u8, cursor, left);
    KX::Internal::get(u16, cursor, left);
    KX::Internal::get(u32, cursor, left);
    EXPECT_EQ(0x81u, u8);
    EXPECT_EQ(0x8201u, u16);
    EXPECT_EQ(0x84F3F2F1u, u32);
    EXPECT_EQ(bytesOf(data) + 7, cursor);
    EXPECT_EQ(1u, left);
}

// A short read must leave value, cursor and count alone: the caller converts the marker
// and must not see half a field.
template <typename Value>
void expectShortGetChangesNothing(std::uint32_t available) {
    // The buffer holds eight bytes whatever the count says, so the count alone must stop the read,
    // and 0x5A bytes would show if any reached the value.
    const std::string data(8, '\x5A');
    const unsigned char* cursor = bytesOf(data);
    std::uint32_t left = available;
    Value value = 7;
    EXPECT_THROW(KX::Internal::get(value, cursor, left), InputError);
    EXPECT_EQ(7u, value);
    EXPECT_EQ(bytesOf(data), cursor);
    EXPECT_EQ(available, left);
}

TEST(Get, ThrowsAndChangesNothingWhenTooFewBytesAreLeft) {
    expectShortGetChangesNothing<std::uint8_t>(0);
    for (std::uint32_t left : {0u, 1u}) expectShortGetChangesNothing<std::uint16_t>(left);
    for (std::uint32_t left : {0u, 1u, 2u, 3u}) expectShortGetChangesNothing<std::uint32_t>(left);
}

TEST(ReadBytes, TakesExactlyCountBytesOrThrowsUntouched) {
    const std::string data("ab\0cd", 5);
    const unsigned char* cursor = bytesOf(data);
    std::uint32_t left = 5;
    std::string out = "old content";
    KX::Internal::readBytes(out, 0, cursor, left);
    EXPECT_EQ("", out);
    KX::Internal::readBytes(out, 4, cursor, left);
    EXPECT_EQ(std::string("ab\0c", 4), out);
    EXPECT_EQ(1u, left);

    out = "kept";
    // Two bytes are wanted and one is left; after the failure the "d" can still be read below.
    EXPECT_THROW(KX::Internal::readBytes(out, 2, cursor, left), InputError);
    EXPECT_EQ("kept", out);
    EXPECT_EQ(bytesOf(data) + 4, cursor);
    EXPECT_EQ(1u, left);

    KX::Internal::readBytes(out, 1, cursor, left);
    EXPECT_EQ("d", out);
    EXPECT_EQ(0u, left);
}

TEST(ReadShortString, ReadsLengthThenBytesReplacingTheOldText) {
    // The literal is split because a hex escape runs on through hex digits: "\x03abc" would be a
    // single escape. The explicit length 9 keeps the zero bytes.
    const std::string data(
        "\x03"
        "abc"
        "\x00"
        "\x02"
        "\xFF\x00"
        "z",
        9);
    const unsigned char* cursor = bytesOf(data);
    std::uint32_t left = static_cast<std::uint32_t>(data.size());
    std::string out = "previous";
    KX::Internal::readShortString(out, cursor, left);
    EXPECT_EQ("abc", out);
    KX::Internal::readShortString(out, cursor, left);
    EXPECT_EQ("", out);
    KX::Internal::readShortString(out, cursor, left);
    EXPECT_EQ(std::string("\xFF\x00", 2), out);
    EXPECT_EQ(1u, left);
}

TEST(ReadShortString, ShortTextConsumesItsLengthByteAndThrows) {
    const std::string data(
        "\x05"
        "abc",
        4);
    const unsigned char* cursor = bytesOf(data);
    std::uint32_t left = 4;
    std::string out = "kept";
    EXPECT_THROW(KX::Internal::readShortString(out, cursor, left), InputError);
    EXPECT_EQ("kept", out);
    // Unlike get(), a failure here is not fully undone: the length byte 5 has been taken, so the
    // count goes from 4 to 3, though the old text is kept.
    EXPECT_EQ(bytesOf(data) + 1, cursor);
    EXPECT_EQ(3u, left);

    left = 0;
    EXPECT_THROW(KX::Internal::readShortString(out, cursor, left), InputError);
}

TEST(AppendShortString, WritesLowEightBitsOfLengthThenTheBytes) {
    std::string out = "#";
    KX::Internal::appendShortString(out, "");
    KX::Internal::appendShortString(out, std::string("a\0b", 3));
    EXPECT_EQ(std::string("#\x00\x03"
                          "a\0b",
                          6),
              out);

    const std::string longest(255, 'n');
    out.clear();
    KX::Internal::appendShortString(out, longest);
    EXPECT_EQ("\xFF" + longest, out);

    // 257 is 0x101, so the length byte becomes 1 while all 257 bytes are written. A reader would
    // take one character and treat the rest as the next field; texts that must read back have to
    // stay within 255 bytes.
    const std::string tooLong(257, 'n');
    out.clear();
    KX::Internal::appendShortString(out, tooLong);
    EXPECT_EQ("\x01" + tooLong, out);
}

TEST(AppendShortString, ReadsBackWithReadShortString) {
    std::string encoded;
    const std::vector<std::string> texts = {"", "x", std::string("\0\xFF", 2),
                                            std::string(255, '\x80')};
    // Encoded back to back, so one wrong length would shift the texts after it; the final count of
    // zero shows that nothing is left over.
    for (const auto& text : texts) KX::Internal::appendShortString(encoded, text);
    const unsigned char* cursor = bytesOf(encoded);
    std::uint32_t left = static_cast<std::uint32_t>(encoded.size());
    for (const auto& text : texts) {
        std::string out;
        KX::Internal::readShortString(out, cursor, left);
        EXPECT_EQ(text, out);
    }
    EXPECT_EQ(0u, left);
}

TEST(NoCaseLess, FoldsOnlyAsciiLettersAndOrdersShorterPrefixesFirst) {
    // Both flags false means the names count as equal; both directions are listed because a wrong
    // order may look right from one side.
    struct Case {
        std::string a;
        std::string b;
        bool aLess;
        bool bLess;
    };
    const Case cases[] = {
        {"abc", "ABC", false, false},
        {"aBc", "AbC", false, false},
        {"ab", "ABC", true, false},
        {"a", "B", true, false},
        {"A", "b", true, false},
        {"_", "A", true, false},  // '_' is 0x5F, 'A' folds to 0x61
        {"_", "a", true, false},
        {"Z", "_", false, true},  // 'Z' folds to 0x7A
        {"[", "a", true, false},
        {"", "", false, false},
        {"", "a", true, false},
        {"a\\b", "a.b", false, true},
        {"a0", "A", false, true},
        {"\xC4", "\xE4", true, false},  // no folding beyond ASCII in the "C" locale
        {"\x7F", "\x80", true, false},  // bytes count as unsigned
        {"\xFF", "a", false, true},
        {std::string("a\0", 2), "a", false, true},
    };
    const NoCaseLess less;
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.a + "' vs '" + c.b + "'");
        EXPECT_EQ(c.aLess, less(c.a, c.b));
        EXPECT_EQ(c.bLess, less(c.b, c.a));

        FileEntry ea, eb;
        ea.name = c.a;
        eb.name = c.b;
        // Entries and plain strings mix in a comparison and must give the same order, or a search
        // by name would disagree with the sorting of the entries.
        EXPECT_EQ(c.aLess, less(ea, eb));
        EXPECT_EQ(c.aLess, less(ea, c.b));
        EXPECT_EQ(c.aLess, less(c.a, eb));
    }
}

std::vector<FileEntry> entriesNamed(const std::vector<std::string>& names) {
    std::vector<FileEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        FileEntry entry;
        entry.name = names[i];
        // The offset records the place in the list, which tells entries with equal names apart in
        // the search test.
        entry.offset = static_cast<std::uint32_t>(i);
        entries.push_back(entry);
    }
    return entries;
}

TEST(FindName, FindsTheFirstOfEqualNamesAndNothingForMissingOnes) {
    // Sorted under NoCaseLess, with a run of names that are equal under it.
    auto entries = entriesNamed({"_x", "a", "Dir\\File", "DIR\\file", "dir\\FILE", "e", "z"});
    struct Case {
        std::string name;
        int index;  // -1: not found
    };
    // "dir" is a prefix of the run and "dir\files" an extension of it, so neither may match; ""
    // sorts before the first entry and "zz" behind the last.
    const Case cases[] = {
        {"_x", 0}, {"A", 1},  {"dir\\file", 2}, {"Dir\\File", 2},   {"Z", 6},   {"", -1},
        {"_", -1}, {"b", -1}, {"dir", -1},      {"dir\\files", -1}, {"zz", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = KX::Internal::findName(entries, c.name);
        if (c.index < 0) {
            EXPECT_EQ(entries.end(), found);
            EXPECT_FALSE(KX::Internal::containsName(entries, c.name));
        } else {
            ASSERT_NE(entries.end(), found);
            EXPECT_EQ(static_cast<std::uint32_t>(c.index), found->offset);
            EXPECT_TRUE(KX::Internal::containsName(entries, c.name));
        }
    }

    // Found through a mutable vector, the record can be changed in place.
    KX::Internal::findName(entries, "E")->name = "E";
    EXPECT_EQ("E", entries[5].name);

    const std::vector<FileEntry> none;
    EXPECT_EQ(none.end(), KX::Internal::findName(none, "a"));
    EXPECT_FALSE(KX::Internal::containsName(none, ""));
}

TEST(FileTimeOf, CountsHundredNanosecondsSince1601InWholeSeconds) {
    // 11644473600 seconds lie between 1601 and 1970; times 10000000 ticks a second gives this
    // value for clock 0.
    EXPECT_EQ(116444736000000000u, KX::Internal::fileTimeOf(0));
    EXPECT_EQ(116444736010000000u, KX::Internal::fileTimeOf(1));
    EXPECT_EQ(116444736000000000u + std::uint64_t{86399} * 10000000u,
              KX::Internal::fileTimeOf(86399));

    // Dates across leap days, a century and the 32-bit signed limit.
    const std::int64_t clocks[] = {
        951782400,   // 2000-02-29 00:00:00
        951868799,   // 2000-02-29 23:59:59
        1234567890,  // 2009-02-13 23:31:30
        1709210096,  // 2024-02-29 12:34:56
        2147483647,  // 2038-01-19 03:14:07
    };
    for (std::int64_t clock : clocks) {
        SCOPED_TRACE(clock);
        // For 1234567890 the sum is 12879041490 seconds, so 128790414900000000 ticks. The sum is
        // made in 64 bits, as the distance alone exceeds 32.
        EXPECT_EQ(static_cast<std::uint64_t>(clock + 11644473600) * 10000000u,
                  KX::Internal::fileTimeOf(static_cast<std::time_t>(clock)));
    }
    // 4107542400 is beyond 2147483647, the largest value of a signed 32-bit time_t.
    if (sizeof(std::time_t) > 4) {
        const std::int64_t later = 4107542400;  // 2100-03-01, after a non-leap century
        EXPECT_EQ(static_cast<std::uint64_t>(later + 11644473600) * 10000000u,
                  KX::Internal::fileTimeOf(static_cast<std::time_t>(later)));
    }
}

TEST(CurrentFileTime, IsTheClockNowInWholeSeconds) {
    // The clock is read on both sides because the second may turn over between the calls; an exact
    // comparison would fail now and then.
    const std::uint64_t before = KX::Internal::fileTimeOf(std::time(nullptr));
    const std::uint64_t now = KX::Internal::currentFileTime();
    const std::uint64_t after = KX::Internal::fileTimeOf(std::time(nullptr));
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    EXPECT_EQ(0u, now % 10000000u);
}

}  // namespace
