/*
 * Checks the helpers that turn integers and short strings into bytes and back. Writers append to a
 * string, while readers take a cursor and a count of bytes left and move both together, so a
 * series of calls walks through one buffer. The tests chain calls in this way and then look at
 * value, cursor and count, above all after a read that asks for more than is left. The last test
 * joins both directions by reading back what was written.
 */
#include "archive/internal/byte_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/internal/byte_codec.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/file_time.h"
#include "archive/internal/internal_errors.h"
#include "archive/internal/no_case_less.h"
#include "unit/test_support.h"

namespace {

using KX::Internal::InputError;
using TestSupport::bytesOf;

TEST(Put, AppendsLittleEndianBytesOfEachWidth) {
    std::string out = "x";
    // The values are chosen so that their bytes count up from 01 to 0E across three widths when
    // the lowest byte goes first. Any other byte order breaks the run.
    KX::Internal::put(out, std::uint16_t{0x0201});
    KX::Internal::put(out, std::uint32_t{0x06050403});
    KX::Internal::put(out, std::uint64_t{0x0E0D0C0B0A090807});
    KX::Internal::put(out, std::uint32_t{0xFFFFFFFF});
    EXPECT_EQ(std::string("x\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E"
                          "\xFF\xFF\xFF\xFF"),
              out);
}

TEST(Get, ReadsEachWidthLittleEndianAndAdvances) {
    // The bytes split as 81, then 01 82, then F1 F2 F3 84, which gives 0x81, 0x8201 and
    // 0x84F3F2F1. Many have the top bit set, so a sign-extended byte would spoil the result. That
    // uses 1 + 2 + 4 = 7 bytes and leaves the 7F unread.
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
    // The buffer holds eight bytes in every case and only the count says that fewer are available.
    // The read has to go by the count alone.
    const std::string data(8, '\x5A');
    const unsigned char* cursor = bytesOf(data);
    std::uint32_t left = available;
    // The start value 7 shares no byte with the 0x5A filler, so even a partly written value would
    // show.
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
    // A count of 0 is valid: it empties the old text and takes nothing from the buffer.
    KX::Internal::readBytes(out, 0, cursor, left);
    EXPECT_EQ("", out);
    // Four bytes include the zero in the middle, which is copied like any other and doesn't end
    // the text.
    KX::Internal::readBytes(out, 4, cursor, left);
    EXPECT_EQ(std::string("ab\0c", 4), out);
    EXPECT_EQ(1u, left);

    out = "kept";
    // Two bytes are asked for and one is left. Nothing may change, so the read of that last byte
    // further down still works.
    EXPECT_THROW(KX::Internal::readBytes(out, 2, cursor, left), InputError);
    EXPECT_EQ("kept", out);
    EXPECT_EQ(bytesOf(data) + 4, cursor);
    EXPECT_EQ(1u, left);

    KX::Internal::readBytes(out, 1, cursor, left);
    EXPECT_EQ("d", out);
    EXPECT_EQ(0u, left);
}

TEST(ReadShortString, ReadsLengthThenBytesReplacingTheOldText) {
    // The literals are split because a hex escape takes in all hex digits that follow, so
    // "\x03abc" would be one escape. The total of 9 covers three strings of 3, 0 and 2 bytes with
    // their length bytes, and a final "z" that no string claims.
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
    // The length byte says 5 but only 3 bytes follow. Unlike a short integer read, this one moves
    // the cursor, by the length byte it has already taken; the text itself stays as it was.
    EXPECT_THROW(KX::Internal::readShortString(out, cursor, left), InputError);
    EXPECT_EQ("kept", out);
    EXPECT_EQ(bytesOf(data) + 1, cursor);
    EXPECT_EQ(3u, left);

    // With no byte left even the length can't be read, and the same exception comes out.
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

    // 255 is the longest text whose length fits in one byte.
    const std::string longest(255, 'n');
    out.clear();
    KX::Internal::appendShortString(out, longest);
    EXPECT_EQ("\xFF" + longest, out);

    // 257 is 0x101, so the length byte becomes 1 while all 257 bytes are still written. A reader
    // would take one character and treat the rest as the next field, so callers have to keep texts
    // to 255 bytes.
    const std::string tooLong(257, 'n');
    out.clear();
    KX::Internal::appendShortString(out, tooLong);
    EXPECT_EQ("\x01" + tooLong, out);
}

TEST(AppendShortString, ReadsBackWithReadShortString) {
    std::string encoded;
    const std::vector<std::string> texts = {"", "x", std::string("\0\xFF", 2),
                                            std::string(255, '\x80')};
    // The texts share one buffer without separators, so a wrong length in one would put all later
    // reads out of step.
    for (const auto& text : texts) KX::Internal::appendShortString(encoded, text);
    const unsigned char* cursor = bytesOf(encoded);
    std::uint32_t left = static_cast<std::uint32_t>(encoded.size());
    for (const auto& text : texts) {
        std::string out;
        KX::Internal::readShortString(out, cursor, left);
        EXPECT_EQ(text, out);
    }
    // Nothing may remain, which shows that the reads took exactly the bytes that were written.
    EXPECT_EQ(0u, left);
}

}  // namespace
