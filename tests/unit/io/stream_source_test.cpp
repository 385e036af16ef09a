/*
 * Checks that IO::StreamSource reads from a borrowed stream's current position until the stream
 * ends or a limit, counted over all reads together, is used up.
 */
#include "io/stream_source.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "unit/test_support.h"

namespace {

using TestSupport::readSome;

TEST(StreamSource, WithoutLimitReadsUntilTheStreamEnds) {
    std::istringstream stream("abcdefgh");
    // 0 stands for no limit, not for an empty source.
    IO::StreamSource source(&stream, 0);
    EXPECT_EQ(readSome(source, 5), "abcde");
    EXPECT_EQ(readSome(source, 5), "fgh");
    EXPECT_EQ(readSome(source, 5), "");
    EXPECT_EQ(readSome(source, 5), "");
}

TEST(StreamSource, LimitCountsFromTheCurrentPositionAcrossReads) {
    std::istringstream stream("abcdefghij");
    stream.seekg(2);
    IO::StreamSource source(&stream, 5);
    EXPECT_EQ(readSome(source, 0), "");
    EXPECT_EQ(readSome(source, 3), "cde");
    // 3 of the 5 allowed bytes are used, so this read gets 2 although more follow in the stream.
    EXPECT_EQ(readSome(source, 3), "fg");
    EXPECT_EQ(readSome(source, 3), "");
    // The rest of the stream is left for whoever reads it next.
    EXPECT_EQ(stream.tellg(), std::streampos(7));
}

TEST(StreamSource, LimitBeyondTheStreamEndsWithTheStream) {
    std::istringstream stream("abc");
    IO::StreamSource source(&stream, 100);
    EXPECT_EQ(readSome(source, 10), "abc");
    EXPECT_EQ(readSome(source, 10), "");
}

}  // namespace
