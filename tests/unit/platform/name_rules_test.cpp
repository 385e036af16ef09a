/*
 * Checks how Platform rewrites separators and which names and paths its rules accept. The form
 * tests compare a converted text with a literal, while the rule tests hand a predicate and two
 * lists to expectRule, next to a loop over all byte values. The native form and the native rule
 * have separate expectations under _WIN32 and elsewhere, so one build runs one set of them. The
 * Windows name and path rules are expected to give the same answers on every system.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using Texts = std::vector<std::string>;

void expectRule(bool (*rule)(const std::string&), const Texts& passing, const Texts& refused) {
    // PrintToString escapes the bytes, so a failing control byte shows.
    for (const std::string& text : passing) EXPECT_TRUE(rule(text)) << testing::PrintToString(text);
    for (const std::string& text : refused)
        EXPECT_FALSE(rule(text)) << testing::PrintToString(text);
}

TEST(Forms, GenericFormTurnsEveryBackslashIntoASlash) {
    EXPECT_EQ(Platform::genericForm(""), "");
    // Runs of separators aren't merged and a trailing one stays, so the text keeps its length.
    EXPECT_EQ(Platform::genericForm("a\\b\\\\c\\"), "a/b//c/");
    EXPECT_EQ(Platform::genericForm("\\\\server/share\\x"), "//server/share/x");
    // The backslash after 0x81 is converted as well: the work goes byte by byte, even where a
    // double-byte code page such as Shift-JIS would read that pair as one character.
    EXPECT_EQ(Platform::genericForm("\xE4\xFC/\x81\\"), "\xE4\xFC/\x81/");  // 8-bit bytes stay
}

TEST(Forms, NativeFormUsesTheSystemSeparator) {
#ifdef _WIN32
    EXPECT_EQ(Platform::nativeForm("C:/dir/sub/"), "C:\\dir\\sub\\");
    EXPECT_EQ(Platform::nativeForm("//server/share"), "\\\\server\\share");
    EXPECT_EQ(Platform::nativeForm("a\\b"), "a\\b");
#else
    EXPECT_EQ(Platform::nativeForm("/dir/sub/"), "/dir/sub/");
    // A '\\' left in a generic path is part of a name there.
    EXPECT_EQ(Platform::nativeForm("a\\b\\c"), "a\\b\\c");
#endif
    EXPECT_EQ(Platform::nativeForm("\xE4\xFC"), "\xE4\xFC");
}

// Every byte value: only controls and < > : " / \ | are refused, wherever they stand.
TEST(WindowsNameRule, RefusesExactlyTheForbiddenBytes) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // strchr also finds the terminating zero of its text, so byte 0 is settled by the range
        // test before it.
        const bool forbidden = byte < 0x20 || (byte != 0 && std::strchr("<>:\"/\\|", c));
        // The byte stands between two letters because a space or a dot, allowed here, is refused
        // at the end of a name.
        EXPECT_EQ(Platform::followsWindowsNameRule(std::string("a") + c + "b"), !forbidden)
            << "byte " << byte;
        if (forbidden) {
            EXPECT_FALSE(Platform::followsWindowsNameRule(std::string(1, c))) << "byte " << byte;
            EXPECT_FALSE(Platform::followsWindowsNameRule(std::string("ab") + c)) << byte;
        }
    }
}

TEST(WindowsNameRule, EndsAndSpecialLevels) {
    // A final dot or space is refused, except in the two special levels "." and "..". The
    // wildcards * and ? pass, and 0xA0 at the end doesn't count as a space.
    expectRule(Platform::followsWindowsNameRule,
               {".", "..", " a", ".a", "a.b", "a b", "*", "?", "a*b?.c", "\xE4.\xA0"},
               {"", "a ", " ", "a.", "a. ", "a .", "...", ". ", ".. "});
}

TEST(WindowsPathRule, EveryLevelOfARelativePath) {
    // Each level between slashes has to pass by itself. One slash may close the path, but an empty
    // level, as in "a//b" or "/a", fails it. The explicit length 5 keeps the zero byte in the
    // text.
    expectRule(Platform::followsWindowsPathRule,
               {"a", "a/b/c.txt", "a/b/", "a/./b/../c", " a/*?/\xE4"},
               {"", "/", "/a", "a//b", "a//", "a/b//", "C:/a", "//server/a", "a/b./c", "a/b /c",
                "a\\b", "a/b|c", std::string("a/b\0c", 5)});
}

TEST(NativeRule, HostDirectoryTexts) {
#ifdef _WIN32
    // A drive or a server may lead the path here, but a colon elsewhere, an empty level or a
    // backslash is refused.
    expectRule(Platform::followsNativeRule,
               {"dir", "dir/sub/", "./x/../y", "/", "/dir", "C:", "c:/", "C:dir", "Z:/dir/sub/",
                "//server", "//server/", "//server/share/dir"},
               {"", "//", "///dir", "//server//dir", "//./dir", "//?/C:/dir", "//a|b/dir",
                "C://dir", "C:/dir:x", "1:/dir", "CD:/dir", "/C:/dir", "dir//sub", "dir//",
                "dir/sub.", "dir/sub ", "dir\\sub"});
#else
    // Outside Windows just the empty text and an embedded zero byte are refused.
    expectRule(Platform::followsNativeRule,
               {"/", "/dir/sub", "dir/sub/", ".", "/a/../b", "a b/ c./...", "C:/a<b>|\"?*",
                "dir\\sub", "\x01\x1F/\xE4", "//", "//dir", "dir//sub", "dir//", "/dir//"},
               {"", std::string("dir\0x", 5)});
#endif
}

}  // namespace
