/*
 * Checks an ordering of names that ignores the case of ASCII letters, and the lookup in a vector
 * sorted by it. Names are compared byte by byte after folding to lower case, and a prefix comes
 * first. The lookup relies on that order: the vector must already be sorted the same way, and
 * among names that count as equal the first one is found.
 */
#include "archive/internal/no_case_less.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/internal/file_entry.h"

namespace {

using KX::Internal::FileEntry;
using KX::Internal::NoCaseLess;

TEST(NoCaseLess, FoldsOnlyAsciiLettersAndOrdersShorterPrefixesFirst) {
    // The two answers belong to the two argument orders. Both false means that the names count as
    // equal; both true would break the ordering that sorting and searching need.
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

        // The comparator also takes entries, alone or mixed with plain names, and must then answer
        // as it does for the names.
        FileEntry ea, eb;
        ea.name = c.a;
        eb.name = c.b;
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
        // The offset holds the place in the list, so a found entry tells which of several equal
        // names it is.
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
    // "dir" and "dir\\files" are shorter and longer than the names in the run, so a common
    // beginning must not count as a match.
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
            // An ASSERT, because found is dereferenced next and the end iterator must not be.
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

}  // namespace
