/*
 * Holds ArraySource and StringSource to one contract by running the same tests on both through the
 * IO::PredictableSource interface. The parameter picks the class in make(), which keeps the bytes
 * in the fixture and returns a reference to a source that the fixture owns. The tests then follow
 * the read position: reads and skips move it and stop at the end, a peek leaves it alone, and
 * rewind puts it back to the start.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "io/array_source.h"
#include "io/predictable_source.h"
#include "io/string_source.h"
#include "unit/test_support.h"

namespace {

using TestSupport::bytesOf;
using TestSupport::peekSome;
using TestSupport::readSome;

// Ten bytes with a NUL and a high byte in them, so nothing treats the data as C text.
const std::string kTen(
    "01\0"
    "3456\xff"
    "89",
    10);

enum class Kind { Array, String };

// ArraySource and StringSource promise the same behaviour; every test runs on both.
class MemorySource : public ::testing::TestWithParam<Kind> {
  protected:
    // One source per test: an ArraySource points into `held`.
    IO::PredictableSource& make(const std::string& bytes) {
        // Copied before the source is made, since callers may pass a temporary, as make("") does.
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

    // Must come before source: members are destroyed in reverse order, so the bytes go last.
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
    // After 4 of 10 bytes, the 100 asked for shrink to the 6 that are left.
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
    // 3 skipped and 2 read leave 5, so the position stops at 10.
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

// Without this the TEST_P bodies would not run; it yields names such as
// Kinds/MemorySource.EmptySourceHasNothingToGive/Array.
INSTANTIATE_TEST_SUITE_P(Kinds, MemorySource, ::testing::Values(Kind::Array, Kind::String),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Array ? "Array" : "String";
                         });

}  // namespace
