/*
 * Checks the conversion between the 16 bytes of a GUID and its text of 35 characters, in both
 * directions. The text has fields of 8, 4, 4 and 16 digits, with separators at positions 8, 13 and
 * 18. The first three fields are little-endian numbers, so their bytes appear reversed, while the
 * last eight bytes appear in order. Reading is looser than writing: it takes digits of either
 * case, does not look at the separators and lets a field end early.
 */
#include "archive/internal/guid_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>

#include "archive/internal/guid_text.h"
#include "archive/internal/internal_errors.h"
#include "archive/internal/random_guid.h"

namespace {

using KX::Internal::guidFromString;
using KX::Internal::guidToString;
using KX::Internal::InputError;

// Sixteen consecutive byte values: a byte in the wrong place shows in the text.
std::string countingGuid(unsigned first) {
    // The largest start that does not wrap is 0xF0, whose last byte is 0xFF.
    std::string guid(16, '\0');
    for (unsigned i = 0; i < 16; ++i) guid[i] = static_cast<char>(first + i);
    return guid;
}

const std::string countingText = "03020100-0504-0706-08090a0b0c0d0e0f";

struct TextCase {
    std::string guid;
    std::string text;
};

TEST(GuidText, ConvertsBothWaysBetweenBytesAndText) {
    const TextCase cases[] = {
        {countingGuid(0x00), countingText},
        {countingGuid(0x80), "83828180-8584-8786-88898a8b8c8d8e8f"},
        {countingGuid(0xF0), "f3f2f1f0-f5f4-f7f6-f8f9fafbfcfdfeff"},
        {std::string(16, '\0'), "00000000-0000-0000-0000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, guidToString(c.guid));
        EXPECT_EQ(c.guid, guidFromString(c.text));
    }
}

TEST(GuidText, RoundTripsArbitraryBytesThroughLowercaseText) {
    // The fixed seed gives the same GUIDs in each run, so a failure can be repeated.
    std::mt19937 generator(7);
    for (int n = 0; n < 200; ++n) {
        std::string guid(16, '\0');
        for (auto& byte : guid) byte = static_cast<char>(generator() & 0xFF);
        const std::string text = guidToString(guid);
        SCOPED_TRACE(text);
        ASSERT_EQ(35u, text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i == 8 || i == 13 || i == 18) {
                EXPECT_EQ('-', text[i]);
            } else {
                // The cast is needed because isdigit is undefined for negative values. Upper-case
                // digits fail here, since the text is written in lower case.
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i])) ||
                            (text[i] >= 'a' && text[i] <= 'f'))
                    << "position " << i;
            }
        }
        EXPECT_EQ(guid, guidFromString(text));
    }
}

TEST(GuidText, ToStringRefusesBytesThatAreNotSixteenLong) {
    // 15 and 17 are the neighbours of the right size, and 35 is the length of the text form,
    // handed over by mistake as bytes.
    for (std::size_t size : {0, 15, 17, 35}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(guidToString(std::string(size, 'a')), InputError);
    }
}

TEST(GuidFromString, AcceptsDigitsOfEitherCase) {
    const std::string guid = countingGuid(0xF0);
    EXPECT_EQ(guid, guidFromString("F3F2F1F0-F5F4-F7F6-F8F9FAFBFCFDFEFF"));
    EXPECT_EQ(guid, guidFromString("f3F2f1F0-F5f4-f7F6-F8f9FaFbFcFdFeFf"));
    EXPECT_EQ(countingGuid(0x00), guidFromString("03020100-0504-0706-08090A0B0C0D0E0F"));
}

TEST(GuidFromString, DoesNotExamineTheSeparators) {
    // The digit '0' is the telling case: a reader that looked for the end of the digits would run
    // on into the next field, while one that cuts by position does not notice.
    for (char separator : {' ', '+', 'g', '0', '\0'}) {
        std::string text = countingText;
        text[8] = text[13] = text[18] = separator;
        SCOPED_TRACE(static_cast<int>(separator));
        EXPECT_EQ(countingGuid(0x00), guidFromString(text));
    }
}

TEST(GuidFromString, RefusesTextsItCannotRead) {
    // Overwrites as many characters as it is given, so the length stays 35 and the refusal must
    // come from the characters.
    const auto replaced = [](std::size_t position, const std::string& by) {
        return std::string(countingText).replace(position, by.size(), by);
    };
    const std::string cases[] = {
        "",
        countingText.substr(0, 34),
        countingText + "0",
        replaced(0, "g"),    // first field
        replaced(9, "g"),    // 16-bit fields
        replaced(14, "x"),   //
        replaced(19, "g"),   // first and last byte fields
        replaced(33, "G"),   //
        replaced(33, "  "),  // blanks alone hold no number
        replaced(0, "        "),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE("\"" + text + "\"");
        EXPECT_THROW(guidFromString(text), InputError);
    }
}

// A field is read like formatted stream extraction: blanks before the number are skipped
// and the number ends at the first character that cannot continue it.
TEST(GuidFromString, ReadsEachFieldUpToItsFirstNonDigit) {
    // Here position counts characters of the text and firstByte counts bytes of the GUID. For
    // example " 7ff" at position 14 is the number 0x07FF, stored as FF 07 from byte 6, and "ab-c"
    // at position 9 ends at the dash and gives 0x00AB, stored as AB 00 from byte 4.
    struct Case {
        std::size_t position;
        std::string characters;
        std::size_t firstByte;
        std::string bytes;
    };
    const Case cases[] = {
        {19, "1g", 8, "\x01"},
        {33, "1g", 15, "\x01"},
        {33, " f", 15, "\x0f"},
        {0, "1zzzzzzz", 0, std::string("\x01\x00\x00\x00", 4)},
        {0, "  12 3 4", 0, std::string("\x12\x00\x00\x00", 4)},
        {9, "ab-c", 4, std::string("\xab\x00", 2)},
        {14, " 7ff", 6, "\xff\x07"},
    };
    for (const auto& c : cases) {
        std::string text = countingText;
        text.replace(c.position, c.characters.size(), c.characters);
        SCOPED_TRACE(text);
        // All other bytes keep their counting values, so a field that ends early must not shift
        // its neighbours.
        std::string expected = countingGuid(0x00);
        expected.replace(c.firstByte, c.bytes.size(), c.bytes);
        EXPECT_EQ(expected, guidFromString(text));
    }
}

TEST(ByteToWord, WidensEveryByteToTheSameNumber) {
    // The type needs its own check: an unsigned char would pass the loop below and still print as
    // a character.
    static_assert(std::is_same_v<std::uint16_t, decltype(KX::Internal::byteToWord(0))>);
    for (unsigned value = 0; value < 256; ++value) {
        EXPECT_EQ(value, static_cast<unsigned>(
                             KX::Internal::byteToWord(static_cast<unsigned char>(value))));
    }
    // The point of widening: a stream prints a number, not the character 'A'.
    std::ostringstream out;
    out << KX::Internal::byteToWord('A');
    EXPECT_EQ("65", out.str());
}

}  // namespace
