/*
 * Checks how handles are given out and looked up. fileUnderNewHandle stores a value under the
 * number that smallestFreeHandle would report, and the lookups throw when the number has no entry,
 * which guarded turns into a 0 and a text in lastError. fileLists and transactions outlive a
 * single test, so entries are cleared away again at the end.
 */
#include "doded/handle_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "doded/failure.h"
#include "doded/state.h"

using namespace Doded;

namespace {

TEST(HandleRule, HandsOutTheSmallestFreeNumberFromOne) {
    std::map<Handle, std::string> table;
    EXPECT_EQ(1u, fileUnderNewHandle(table, std::string("a"), "full"));
    EXPECT_EQ(2u, fileUnderNewHandle(table, std::string("b"), "full"));
    EXPECT_EQ(3u, fileUnderNewHandle(table, std::string("c"), "full"));
    // Erasing 1 from {1, 2, 3} frees a number below the highest, which is reused before 4.
    table.erase(1);
    EXPECT_EQ(1u, smallestFreeHandle(table));
    EXPECT_EQ(1u, fileUnderNewHandle(table, std::string("d"), "full"));
    table.erase(2);
    EXPECT_EQ(2u, smallestFreeHandle(table));
    table[2] = "e";
    EXPECT_EQ(4u, smallestFreeHandle(table));
    // A gap above the first free number does not matter.
    table[10] = "f";
    EXPECT_EQ(4u, smallestFreeHandle(table));
}

TEST(HandleRule, NumbersTheTwoTablesIndependently) {
    fileLists.clear();
    transactions.clear();
    transactions.emplace(1, nullptr);
    EXPECT_EQ(1u, smallestFreeHandle(fileLists));
    EXPECT_EQ(2u, smallestFreeHandle(transactions));
    transactions.clear();
}

TEST(HandleLookups, FailWithTheirTableText) {
    fileLists.clear();
    fileLists[3] = KX::FileList{{"x", 1, 2}};
    EXPECT_EQ("x", lookUpFileList(3).front().fileName);
    for (Handle missing : {0u, 1u, 4u, 0xFFFFFFFFu}) {
        EXPECT_EQ(0, guarded(0, [&] { return static_cast<int>(lookUpFileList(missing).size()); }));
        EXPECT_EQ("File list does not exist.", lastError);
        // 0 can only mean failure, as a found entry gives 1 or 2.
        EXPECT_EQ(0, guarded(0, [&] { return lookUpTransaction(missing) ? 1 : 2; }));
        EXPECT_EQ("Transaction does not exist.", lastError);
    }
    fileLists.clear();
}

}  // namespace
