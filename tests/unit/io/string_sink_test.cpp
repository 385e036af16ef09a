/*
 * Checks that IO::StringSink clears the string it is pointed at on construction and then appends
 * writes by count, NUL bytes included.
 */
#include "io/string_sink.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/test_support.h"

namespace {

using TestSupport::bytesOf;

TEST(StringSink, EmptiesItsTargetThenAppends) {
    std::string target = "x";
    IO::StringSink sink(&target);
    EXPECT_EQ(target, "");
    sink.write(bytesOf("ab"), 2);
    sink.write(bytesOf(""), 0);
    sink.write(bytesOf(std::string("\0d", 2)), 2);
    EXPECT_EQ(target, std::string("ab\0d", 4));
}

}  // namespace
