// What both pumps promise: the bytes back through a round trip at every level, step bounds on
// the way, ends deleted only when owned, and the ends' own exceptions passed on.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "io/file_error.h"
#include "unit/test_support.h"
#include "unit/zlib/pump_test_support.h"
#include "unit/zlib_bytes.h"
#include "zlib/compressor.h"
#include "zlib/decompressor.h"
#include "zlib/exception.h"

namespace {

using PumpTestSupport::compressStepwise;
using PumpTestSupport::CountingSource;
using PumpTestSupport::kBlock;
using PumpTestSupport::RecordingSink;
using PumpTestSupport::stepToEnd;
using TestSupport::deflateBytes;
using TestSupport::errorOf;
using TestSupport::inflateBytes;
using TestSupport::patternBytes;

// The parameter is a pair of compression level and data size. The range of levels excludes its
// end, so it covers -1 to 9, which with six sizes makes 66 cases.
class PumpRoundTrip : public ::testing::TestWithParam<std::tuple<int, std::size_t>> {};

TEST_P(PumpRoundTrip, GivesTheBytesBack) {
    const int level = std::get<0>(GetParam());
    const std::size_t size = std::get<1>(GetParam());
    // The seed changes with level and size, so the cases don't all share one pattern. Adding 2
    // keeps the factor positive for level -1: with size 1 the seed is 1 + 7 * 1 = 8.
    const std::string data = patternBytes(size, static_cast<unsigned>(size) + 7u * (level + 2));

    int steps = 0;
    const std::string stream = compressStepwise(data, level, &steps);
    if (size == 0) {
        EXPECT_EQ(steps, 1);  // an empty source ends the stream at once
    }
    if (level == 0) {
        EXPECT_GT(stream.size(), data.size());  // stored blocks only
    }
    // zlib's own inflate checks the stream first, so a failure further down points to the
    // Decompressor and not to the compressed data.
    EXPECT_EQ(inflateBytes(stream), data);

    CountingSource source(stream);
    RecordingSink sink;
    auto pump = std::make_unique<Zlib::Decompressor>(&source, &sink);
    stepToEnd(*pump, source, sink);
    EXPECT_EQ(sink.bytes, data);
    // Both totals have to match exactly: the whole stream was used, trailer included, and the
    // output was counted once.
    EXPECT_EQ(pump->totalIn(), stream.size());
    EXPECT_EQ(pump->totalOut(), size);
}

// Empty, one and two buffers exactly, more than both buffers together, and enough that
// even well compressed output takes more than one block.
INSTANTIATE_TEST_SUITE_P(LevelsAndSizes, PumpRoundTrip,
                         ::testing::Combine(::testing::Range(-1, 10),
                                            ::testing::Values<std::size_t>(0, 1, kBlock, 2 * kBlock,
                                                                           300007, 1000003)),
                         [](const ::testing::TestParamInfo<std::tuple<int, std::size_t>>& info) {
                             // A test name may hold only letters, digits and underscores, so the
                             // minus sign of -1 can't appear in it. Level -1 with size 0 becomes
                             // "default_size0".
                             const int level = std::get<0>(info.param);
                             return (level < 0 ? std::string("default")
                                               : "level" + std::to_string(level)) +
                                    "_size" + std::to_string(std::get<1>(info.param));
                         });

// Owned ends go with the pump, source first, also after a failed run; others are left.
TEST(Pumps, DeleteTheirEndsOnlyWhenTheyOwnThem) {
    const std::string stream = deflateBytes("data", 6);
    for (const bool owns : {true, false}) {
        // The second input makes the Decompressor fail, while the Compressor takes either text as
        // plain data.
        for (const std::string& input : {stream, std::string("not zlib")}) {
            SCOPED_TRACE(testing::Message() << "owns " << owns << ", input " << input.size());
            // Declared before the ends, because their destructors write to it and it has to
            // outlive them.
            std::vector<std::string> log;
            std::unique_ptr<IO::SourceBase> source = std::make_unique<CountingSource>(input, &log);
            std::unique_ptr<IO::SinkBase> sink = std::make_unique<RecordingSink>(&log);
            {
                // The inner block destroys the pump before the log is looked at. When the pump
                // owns nothing, the outer pointers keep both ends alive beyond that point.
                auto pump =
                    owns ? std::make_unique<Zlib::Decompressor>(std::move(source), std::move(sink))
                         : std::make_unique<Zlib::Decompressor>(source.get(), sink.get());
                // The message doesn't matter here. errorOf catches the Zlib::Exception of the bad
                // input so that the test can go on to the pump's destruction.
                errorOf<Zlib::Exception>([&] { pump->run(); });
            }
            // New ends are needed, since the first pair went with the Decompressor in the owning
            // case.
            std::unique_ptr<IO::SourceBase> packSource =
                std::make_unique<CountingSource>(input, &log);
            std::unique_ptr<IO::SinkBase> packSink = std::make_unique<RecordingSink>(&log);
            {
                auto pump =
                    owns ? std::make_unique<Zlib::Compressor>(std::move(packSource),
                                                              std::move(packSink), 6)
                         : std::make_unique<Zlib::Compressor>(packSource.get(), packSink.get(), 6);
                pump->run();
            }
            if (owns) {
                // The first pair comes from the Decompressor and the second from the Compressor.
                // The order within a pair is part of the check, and a repeated name would show a
                // double deletion.
                EXPECT_EQ(log, std::vector<std::string>({"source", "sink", "source", "sink"}));
            } else {
                // This runs while the four outer pointers still hold their ends, so an entry could
                // only come from a pump that deleted what it didn't own.
                EXPECT_TRUE(log.empty());
            }
        }
    }
}

// The ends' own exceptions reach the caller untouched.
class FailingSink : public IO::SinkBase {
  public:
    // Throws at the first write, so the pump has already read from its source by the time the
    // exception passes through it.
    void write(const unsigned char*, std::uint32_t) override { throw IO::FileError("sink"); }
};

// Throws at the first read, before the pump has input to work on.
class FailingSource : public IO::SourceBase {
  public:
    std::uint32_t read(unsigned char*, std::uint32_t) override { throw IO::FileError("source"); }
};

// The ends live on the stack and are passed by address, so the pumps don't own them and one object
// can serve several runs. errorOf names IO::FileError, so an exception wrapped in another type
// would pass through it and fail the test.
TEST(Pumps, PassOnTheExceptionsOfTheirEnds) {
    const std::string stream = deflateBytes("data", 6);
    FailingSource failingSource;
    FailingSink failingSink;
    CountingSource goodSource(stream);
    RecordingSink goodSink;
    using Zlib::Compressor;
    using Zlib::Decompressor;
    EXPECT_EQ(errorOf<IO::FileError>(
                  [&] { std::make_unique<Compressor>(&failingSource, &goodSink, 6)->run(); }),
              "source");
    EXPECT_EQ(errorOf<IO::FileError>(
                  [&] { std::make_unique<Compressor>(&goodSource, &failingSink, 6)->run(); }),
              "sink");
    // The failed compressor run has already read from goodSource, so the Decompressor gets a
    // source of its own that still delivers the stream from its start.
    CountingSource goodStream(stream);
    EXPECT_EQ(errorOf<IO::FileError>(
                  [&] { std::make_unique<Decompressor>(&failingSource, &goodSink)->run(); }),
              "source");
    EXPECT_EQ(errorOf<IO::FileError>(
                  [&] { std::make_unique<Decompressor>(&goodStream, &failingSink)->run(); }),
              "sink");
}

}  // namespace
