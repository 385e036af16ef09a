/*
 * Tests Zlib::Compressor through its three ways of being driven: single steps, run() and the
 * compressAll helper. Stepped output serves as the reference for the other two, and inflating the
 * output shows that no data was lost. CountingSource and RecordingSink stand at the ends and
 * record reads, write sizes and, through a shared log, their own destruction. The failure test
 * uses that log to show who owns the ends when construction throws.
 */
#include "zlib/compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/string_sink.h"
#include "io/string_source.h"
#include "unit/test_support.h"
#include "unit/zlib/pump_test_support.h"
#include "unit/zlib_bytes.h"
#include "zlib/exception.h"
#include "zlib/run_pump.h"

namespace {

using PumpTestSupport::compressStepwise;
using PumpTestSupport::CountingSource;
using PumpTestSupport::kBlock;
using PumpTestSupport::RecordingSink;
using PumpTestSupport::stepToEnd;
using TestSupport::errorOf;
using TestSupport::inflateBytes;
using TestSupport::patternBytes;
using TestSupport::randomBytes;

TEST(Compressor, RunAndCompressAllMatchStepping) {
    const std::string data = patternBytes(1000003, 3);
    // The same bytes and level must give the same stream however the pump is driven, so the
    // streams are compared directly, without inflating them.
    const std::string stepped = compressStepwise(data, 6);

    CountingSource source(data);
    RecordingSink sink;
    auto pump = std::make_unique<Zlib::Compressor>(&source, &sink, 6);
    pump->run();
    EXPECT_EQ(sink.bytes, stepped);

    std::string all;
    Zlib::compressAll(std::make_unique<IO::StringSource>(data),
                      std::make_unique<IO::StringSink>(&all), 6);
    EXPECT_EQ(all, stepped);
}

// Output that comes to exactly one block: no byte may be lost or repeated at the boundary.
TEST(Compressor, OutputOfExactlyOneBlock) {
    // Stored output grows with the input, so the smallest input whose output reaches a
    // block is found by bisection; it has to land on the block exactly.
    const std::string pool = randomBytes(kBlock, 11);
    auto outputSize = [&](std::size_t n) { return compressStepwise(pool.substr(0, n), 0).size(); };
    // The answer stays within low..high: a full block of input already gives more than a block of
    // output, because stored data gains a header, block headers and a check value. With a block of
    // 131072 the first middle is 65536, whose output is too short, so low becomes 65537.
    std::size_t low = 1, high = kBlock;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (outputSize(middle) < kBlock) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const std::string data = pool.substr(0, low);
    // A further stored block adds its own header, so the output size can jump by more than one
    // byte and pass over kBlock. The test stops here if that happens.
    ASSERT_EQ(outputSize(low), kBlock) << "no input of stored output exactly one block";
    RecordProperty("input_size", static_cast<int>(low));

    CountingSource source(data);
    RecordingSink sink;
    auto pump = std::make_unique<Zlib::Compressor>(&source, &sink, 0);
    stepToEnd(*pump, source, sink);
    // The pump may learn that the stream has ended only after handing over the full block, and
    // then a write of no bytes follows. Both sequences deliver the same output.
    EXPECT_TRUE(sink.sizes == std::vector<std::uint32_t>({kBlock}) ||
                sink.sizes == std::vector<std::uint32_t>({kBlock, 0}));
    EXPECT_EQ(inflateBytes(sink.bytes), data);
}

TEST(Compressor, LevelOutsideZlibsRangeFailsAndTakesNothing) {
    // zlib takes levels -1 to 9, so these are the nearest values outside on either side.
    for (const int level : {10, -2}) {
        SCOPED_TRACE(level);
        std::vector<std::string> log;
        // The plain pointer gives access to the read counter after the owning pointer has been
        // offered to the constructor.
        auto* source = new CountingSource("data", &log);
        auto* sink = new RecordingSink(&log);
        std::unique_ptr<IO::SourceBase> ownedSource(source);
        std::unique_ptr<IO::SinkBase> ownedSink(sink);
        EXPECT_EQ(errorOf<Zlib::Exception>([&] {
                      // std::move by itself moves nothing. The constructor has to throw before it
                      // takes the ends over, so that both still belong to this test and the log
                      // stays empty.
                      Zlib::Compressor pump(std::move(ownedSource), std::move(ownedSink), level);
                  }),
                  "");
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(source->reads, 0);
        // Destroying the ends writes their names to the log, so this comes before the log is
        // cleared for the second half.
        ownedSource.reset();
        ownedSink.reset();

        // The run helper keeps the ends until the pump exists, so it frees them itself.
        log.clear();
        EXPECT_EQ(errorOf<Zlib::Exception>([&] {
                      Zlib::compressAll(std::make_unique<CountingSource>("data", &log),
                                        std::make_unique<RecordingSink>(&log), level);
                  }),
                  "");
        // Sorting leaves open which end is freed first; the check is that each is freed exactly
        // once.
        std::sort(log.begin(), log.end());
        EXPECT_EQ(log, std::vector<std::string>({"sink", "source"}));
    }
}

}  // namespace
