/*
 * Checks that IO::StreamSink writes through a pointer to a stream it does not own, starting at the
 * stream's current position and leaving it open, with its error state as it was.
 */
#include "io/stream_sink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "unit/test_support.h"

namespace {

using TestSupport::bytesOf;

TEST(StreamSink, WritesAtTheStreamPositionInOrder) {
    std::ostringstream stream("0123456789");
    stream.seekp(3);
    IO::StreamSink sink(&stream);
    sink.write(bytesOf("ab"), 2);
    sink.write(bytesOf(""), 0);
    sink.write(bytesOf(std::string("\0d", 2)), 2);
    // Four bytes from position 3 replace 3456; the length 10 keeps the NUL in the expected text.
    EXPECT_EQ(stream.str(), std::string("012ab\0d789", 10));
}

TEST(StreamSink, LeavesTheStreamAndItsStateToItsOwner) {
    TestSupport::TempDir dir;
    std::ofstream file(dir.file("out"), std::ios::binary);
    {
        // The sink is gone before the stream is used again.
        IO::StreamSink sink(&file);
        sink.write(bytesOf("ab"), 2);
    }
    ASSERT_TRUE(file.is_open());
    file << "cd";
    file.close();
    EXPECT_EQ(TestSupport::readFile(dir.file("out")), "abcd");

    // A failed stream is not the sink's business: the write neither throws nor clears it.
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    IO::StreamSink sink(&broken);
    EXPECT_NO_THROW(sink.write(bytesOf("ab"), 2));
    EXPECT_TRUE(broken.bad());
    EXPECT_EQ(broken.str(), "");
}

}  // namespace
