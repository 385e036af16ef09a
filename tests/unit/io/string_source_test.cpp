/*
 * Checks that IO::StringSource copies its text, by changing and clearing the original before the
 * first read.
 */
#include "io/string_source.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/test_support.h"

namespace {

using TestSupport::readSome;

TEST(StringSource, KeepsItsOwnCopy) {
    std::string text = "abc";
    IO::StringSource source(text);
    text = "xyz";
    text.clear();
    EXPECT_EQ(readSome(source, 10), "abc");
}

}  // namespace
