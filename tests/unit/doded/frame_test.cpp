/*
 * Runs guarded, textArgument and the handle tables together: a lookup throws, guarded catches it,
 * returns the failure value and leaves the text in lastError. Handles are map keys, and a new one
 * is the lowest unused number from 1. fileLists and transactions are shared between tests, so the
 * tests clear what they fill.
 */
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <stdexcept>
#include <string>

#include "KX_DOded.h"
#include "doded/failure.h"
#include "doded/handle_table.h"
#include "doded/state.h"

using namespace Doded;

namespace {

// Has no std::exception base, so guarded needs a catch-all handler to stop it.
struct Marker {};

TEST(Guarded, TurnsEveryFailureIntoTheFailureValueAndALastErrorText) {
    lastError = "before";
    EXPECT_EQ(7, guarded(0, [] { return 7; }));
    EXPECT_EQ("before", lastError) << "success must leave the last error alone";

    EXPECT_EQ(-1, guarded(-1, []() -> int { throw std::runtime_error("runtime text"); }));
    EXPECT_EQ("runtime text", lastError);

    // The result type is named because nullptr on its own has the type std::nullptr_t.
    EXPECT_EQ(nullptr, guarded<const char*>(nullptr, []() -> const char* { throw Marker(); }));
    EXPECT_EQ("Unknown error.", lastError);

    EXPECT_EQ(0u, guarded(0u, []() -> unsigned { throw std::bad_alloc(); }));
    EXPECT_EQ(std::string(std::bad_alloc().what()), lastError);

    EXPECT_EQ(0, guarded(0, []() -> int { throw CallFailure("Transaction does not exist."); }));
    EXPECT_STREQ("Transaction does not exist.", KXGetLastError());
}

TEST(TextArgument, RefusesANullPointer) {
    EXPECT_EQ("a\\b", textArgument("a\\b"));
    try {
        textArgument(nullptr);
        FAIL() << "a null text was accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Null pointer passed as a text argument.", e.what());
    }
}

TEST(HandleRule, HandsOutTheSmallestFreeNumberFromOne) {
    std::map<Handle, std::string> table;
    EXPECT_EQ(1u, fileUnderNewHandle(table, std::string("a"), "full"));
    EXPECT_EQ(2u, fileUnderNewHandle(table, std::string("b"), "full"));
    EXPECT_EQ(3u, fileUnderNewHandle(table, std::string("c"), "full"));
    table.erase(1);
    EXPECT_EQ(1u, smallestFreeHandle(table));
    EXPECT_EQ(1u, fileUnderNewHandle(table, std::string("d"), "full"));
    table.erase(2);
    EXPECT_EQ(2u, smallestFreeHandle(table));
    table[2] = "e";
    // 1, 2 and 3 are taken again, so the next number is 4.
    EXPECT_EQ(4u, smallestFreeHandle(table));
    // A gap above the first free number does not matter.
    table[10] = "f";
    EXPECT_EQ(4u, smallestFreeHandle(table));
}

TEST(HandleRule, NumbersTheTwoTablesIndependently) {
    fileLists.clear();
    transactions.clear();
    // A null entry is enough, since only the key counts here.
    transactions.emplace(1, nullptr);
    EXPECT_EQ(1u, smallestFreeHandle(fileLists));
    EXPECT_EQ(2u, smallestFreeHandle(transactions));
    transactions.clear();
}

TEST(HandleLookups, FailWithTheirTableText) {
    fileLists.clear();
    fileLists[3] = KX::FileList{{"x", 1, 2}};
    EXPECT_EQ("x", lookUpFileList(3).front().fileName);
    // 0 lies below the first handle, 1 and 4 are unused numbers on either side of the entry 3, and
    // 0xFFFFFFFF is the largest 32-bit value.
    for (Handle missing : {0u, 1u, 4u, 0xFFFFFFFFu}) {
        EXPECT_EQ(0, guarded(0, [&] { return static_cast<int>(lookUpFileList(missing).size()); }));
        EXPECT_EQ("File list does not exist.", lastError);
        // Either result of a successful lookup, 1 or 2, differs from the failure value 0.
        EXPECT_EQ(0, guarded(0, [&] { return lookUpTransaction(missing) ? 1 : 2; }));
        EXPECT_EQ("Transaction does not exist.", lastError);
    }
    fileLists.clear();
}

}  // namespace
