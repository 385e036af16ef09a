/*
 * Checks the sources and sinks that work on memory or on a stream handed to them. The two
 * in-memory sources go through one set of parameterised tests, where make() builds the kind under
 * test and the test uses it only through IO::PredictableSource. The stream classes and StringSink
 * get pointers to objects that the tests own, so the tests look at the stream or string itself to
 * see what was consumed or written. Reading at the end gives nothing, and is not an error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/array_source.h"
#include "io/null_sink.h"
#include "io/stream_sink.h"
#include "io/stream_source.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "unit/test_support.h"

namespace {

using TestSupport::peekSome;
using TestSupport::readSome;

// The pointer is valid only as long as text is; a temporary passed in lasts until the end of the
// full expression, long enough for a write() call.
const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Ten bytes with a NUL and a high byte in them, so nothing treats the data as C text.
const std::string kTen(
    "01\0"
    "3456\xff"
    "89",
    10);

// Selects which class make() builds; it is also turned into the test name suffix.
enum class Kind { Array, String };

// ArraySource and StringSource promise the same behaviour; every test runs on both.
class MemorySource : public ::testing::TestWithParam<Kind> {
  protected:
    // One source per test: an ArraySource points into `held`.
    IO::PredictableSource& make(const std::string& bytes) {
        // Stored first, because the array source is given a pointer into this copy rather than
        // into the argument.
        held = bytes;
        if (GetParam() == Kind::Array) {
            // An empty block may come without any memory behind it.
            source = std::make_unique<IO::ArraySource>(held.empty() ? nullptr : bytesOf(held),
                                                       static_cast<std::uint32_t>(held.size()));
        } else {
            source = std::make_unique<IO::StringSource>(held);
        }
        return *source;
    }

    // Declared before source so that it is destroyed after it, and the bytes outlast the source
    // that points at them.
    std::string held;
    std::unique_ptr<IO::PredictableSource> source;
};

TEST_P(MemorySource, ReadsInOrderAndStopsAtTheEnd) {
    IO::PredictableSource& s = make(kTen);
    EXPECT_EQ(s.size(), 10u);
    EXPECT_EQ(s.remaining(), 10u);
    EXPECT_EQ(readSome(s, 0), "");
    EXPECT_EQ(readSome(s, 4), kTen.substr(0, 4));
    EXPECT_EQ(s.remaining(), 6u);
    EXPECT_EQ(readSome(s, 100), kTen.substr(4));
    EXPECT_EQ(s.remaining(), 0u);
    EXPECT_EQ(readSome(s, 100), "");
    EXPECT_EQ(s.size(), 10u);
}

TEST_P(MemorySource, PeekCopiesWithoutAdvancing) {
    IO::PredictableSource& s = make(kTen);
    EXPECT_EQ(readSome(s, 2), kTen.substr(0, 2));
    EXPECT_EQ(peekSome(s, 3), kTen.substr(2, 3));
    EXPECT_EQ(s.remaining(), 8u);
    EXPECT_EQ(readSome(s, 3), kTen.substr(2, 3));
    // 2 + 3 bytes are consumed by now, so the peek gives the last 5 and leaves them unread.
    EXPECT_EQ(peekSome(s, 100), kTen.substr(5));
    EXPECT_EQ(s.remaining(), 5u);
    s.skip(5);
    EXPECT_EQ(peekSome(s, 1), "");
}

TEST_P(MemorySource, SkipStopsAtTheEndAndRewindStartsOver) {
    IO::PredictableSource& s = make(kTen);
    s.skip(3);
    EXPECT_EQ(s.remaining(), 7u);
    EXPECT_EQ(readSome(s, 2), kTen.substr(3, 2));
    s.skip(100);
    EXPECT_EQ(s.remaining(), 0u);
    EXPECT_EQ(readSome(s, 1), "");
    s.rewind();
    EXPECT_EQ(s.remaining(), 10u);
    EXPECT_EQ(readSome(s, 10), kTen);
}

TEST_P(MemorySource, EmptySourceHasNothingToGive) {
    IO::PredictableSource& s = make("");
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.remaining(), 0u);
    EXPECT_EQ(readSome(s, 5), "");
    EXPECT_EQ(peekSome(s, 5), "");
    s.skip(5);
    s.rewind();
    EXPECT_EQ(s.remaining(), 0u);
}

// Runs each TEST_P above once per kind; the lambda makes names ending in /Array and /String in
// place of /0 and /1.
INSTANTIATE_TEST_SUITE_P(Kinds, MemorySource, ::testing::Values(Kind::Array, Kind::String),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Array ? "Array" : "String";
                         });

TEST(StringSource, KeepsItsOwnCopy) {
    std::string text = "abc";
    IO::StringSource source(text);
    // Both changes would show through if the source kept a reference to text.
    text = "xyz";
    text.clear();
    EXPECT_EQ(readSome(source, 10), "abc");
}

TEST(StreamSource, WithoutLimitReadsUntilTheStreamEnds) {
    std::istringstream stream("abcdefgh");
    // A limit of 0 means no limit.
    IO::StreamSource source(&stream, 0);
    EXPECT_EQ(readSome(source, 5), "abcde");
    EXPECT_EQ(readSome(source, 5), "fgh");
    EXPECT_EQ(readSome(source, 5), "");
    EXPECT_EQ(readSome(source, 5), "");
}

TEST(StreamSource, LimitCountsFromTheCurrentPositionAcrossReads) {
    std::istringstream stream("abcdefghij");
    // Reading starts at c; the limit of 5 covers cdefg and leaves the stream at 2 + 5 = 7.
    stream.seekg(2);
    IO::StreamSource source(&stream, 5);
    EXPECT_EQ(readSome(source, 0), "");
    EXPECT_EQ(readSome(source, 3), "cde");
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

TEST(StreamSink, WritesAtTheStreamPositionInOrder) {
    // Writing to a string stream opened this way replaces characters in place: 2 + 2 bytes from
    // position 3 cover 3456 and leave 789.
    std::ostringstream stream("0123456789");
    stream.seekp(3);
    IO::StreamSink sink(&stream);
    sink.write(bytesOf("ab"), 2);
    sink.write(bytesOf(""), 0);
    sink.write(bytesOf(std::string("\0d", 2)), 2);
    EXPECT_EQ(stream.str(), std::string("012ab\0d789", 10));
}

TEST(StreamSink, LeavesTheStreamAndItsStateToItsOwner) {
    TestSupport::TempDir dir;
    std::ofstream file(dir.file("out"), std::ios::binary);
    {
        IO::StreamSink sink(&file);
        sink.write(bytesOf("ab"), 2);
    }
    ASSERT_TRUE(file.is_open());
    file << "cd";
    // Closing flushes the stream's buffer, so the file can be read back complete.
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

TEST(StringSink, EmptiesItsTargetThenAppends) {
    std::string target = "x";
    IO::StringSink sink(&target);
    EXPECT_EQ(target, "");
    sink.write(bytesOf("ab"), 2);
    sink.write(bytesOf(""), 0);
    sink.write(bytesOf(std::string("\0d", 2)), 2);
    EXPECT_EQ(target, std::string("ab\0d", 4));
}

TEST(NullSink, AcceptsAnyCount) {
    const std::vector<unsigned char> block(1 << 20, 0x5A);
    IO::NullSink sink;
    // A null pointer goes with a count of 0, so there is nothing to read from it.
    EXPECT_NO_THROW(sink.write(nullptr, 0));
    EXPECT_NO_THROW(sink.write(block.data(), static_cast<std::uint32_t>(block.size())));
}

}  // namespace
