#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "io/file_error.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "unit/test_support.h"
#include "zlib/compressor.h"
#include "zlib/decompressor.h"
#include "zlib/exception.h"
#include "zlib/run_pump.h"

namespace {

using TestSupport::patternBytes;

constexpr std::uint32_t kBlock = 131072;

// Hands out its bytes as asked and counts how it is used; notes its destruction in a log.
class CountingSource : public IO::SourceBase {
  public:
    explicit CountingSource(std::string bytes, std::vector<std::string>* log = nullptr)
        : bytes(std::move(bytes)), log(log) {}
    ~CountingSource() override {
        if (log != nullptr) log->push_back("source");
    }

    std::uint32_t read(unsigned char* buffer, std::uint32_t count) override {
        ++reads;
        largestRequest = std::max(largestRequest, count);
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, bytes.size() - at));
        if (n != 0) std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    }

    int reads = 0;
    std::uint32_t largestRequest = 0;

  private:
    std::string bytes;
    std::size_t at = 0;
    std::vector<std::string>* log;
};

// Keeps everything written and the size of every write; notes its destruction in a log.
class RecordingSink : public IO::SinkBase {
  public:
    explicit RecordingSink(std::vector<std::string>* log = nullptr) : log(log) {}
    ~RecordingSink() override {
        if (log != nullptr) log->push_back("sink");
    }

    void write(const unsigned char* buffer, std::uint32_t count) override {
        sizes.push_back(count);
        bytes.append(reinterpret_cast<const char*>(buffer), count);
    }

    std::vector<std::uint32_t> sizes;
    std::string bytes;

  private:
    std::vector<std::string>* log;
};

// The message of the Zlib::Exception that action raises, or a marker when it raises none.
std::string zlibErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Zlib::Exception& error) {
        return error.message;
    }
    return "<no Zlib::Exception>";
}

// Steps a pump to its end, checking the bounds of every step: at most one read of at most
// a block; while running at most one write, of a full block; the finishing step may first
// hand over a full buffer and then writes the rest, 0 to a block. Stepping once more
// afterwards must change nothing. Returns the number of steps.
template <class Pump>
int stepToEnd(Pump& pump, CountingSource& source, RecordingSink& sink) {
    int steps = 0;
    for (bool done = false; !done;) {
        const int readsBefore = source.reads;
        const std::size_t writesBefore = sink.sizes.size();
        done = pump.step();
        ++steps;
        EXPECT_LE(source.reads - readsBefore, 1);
        const std::vector<std::uint32_t> writes(sink.sizes.begin() + writesBefore,
                                                sink.sizes.end());
        if (done) {
            EXPECT_GE(writes.size(), 1u);
            EXPECT_LE(writes.size(), 2u);
            if (writes.size() == 2) {
                EXPECT_EQ(writes.front(), kBlock);
            }
            if (!writes.empty()) {
                EXPECT_LE(writes.back(), kBlock);
            }
        } else {
            EXPECT_LE(writes.size(), 1u);
            for (const std::uint32_t size : writes) EXPECT_EQ(size, kBlock);
        }
        if (steps > 1000) {
            ADD_FAILURE() << "pump does not finish";
            break;
        }
    }
    EXPECT_LE(source.largestRequest, kBlock);
    EXPECT_EQ(sink.bytes.size(), pump.totalOut());

    const int reads = source.reads;
    const std::size_t writes = sink.sizes.size();
    const std::uint32_t in = pump.totalIn(), out = pump.totalOut();
    EXPECT_TRUE(pump.step());
    EXPECT_TRUE(pump.step());
    EXPECT_EQ(source.reads, reads);
    EXPECT_EQ(sink.sizes.size(), writes);
    EXPECT_EQ(pump.totalIn(), in);
    EXPECT_EQ(pump.totalOut(), out);
    return steps;
}

// zlib's own one-call inflate, as a judge independent of the pumps.
std::string inflateWithZlib(const std::string& stream, std::size_t expectedSize) {
    std::string out(expectedSize + 1, '\0');
    uLongf length = static_cast<uLongf>(out.size());
    const int result = uncompress(reinterpret_cast<Bytef*>(&out[0]), &length,
                                  reinterpret_cast<const Bytef*>(stream.data()),
                                  static_cast<uLong>(stream.size()));
    if (result != Z_OK) return "<uncompress failed: " + std::to_string(result) + ">";
    out.resize(length);
    return out;
}

std::string deflateWithZlib(const std::string& data, int level) {
    std::string out(compressBound(static_cast<uLong>(data.size())), '\0');
    uLongf length = static_cast<uLongf>(out.size());
    const int result = compress2(reinterpret_cast<Bytef*>(&out[0]), &length,
                                 reinterpret_cast<const Bytef*>(data.data()),
                                 static_cast<uLong>(data.size()), level);
    EXPECT_EQ(result, Z_OK);
    out.resize(length);
    return out;
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Compresses with the pump, checking its step bounds, and returns the stream.
std::string compressStepwise(const std::string& data, int level, int* steps = nullptr) {
    CountingSource source(data);
    RecordingSink sink;
    auto pump = std::make_unique<Zlib::Compressor>(&source, &sink, level);
    const int taken = stepToEnd(*pump, source, sink);
    if (steps != nullptr) *steps = taken;
    EXPECT_EQ(pump->totalIn(), data.size());
    return sink.bytes;
}

class PumpRoundTrip : public ::testing::TestWithParam<std::tuple<int, std::size_t>> {};

TEST_P(PumpRoundTrip, GivesTheBytesBack) {
    const int level = std::get<0>(GetParam());
    const std::size_t size = std::get<1>(GetParam());
    const std::string data = patternBytes(size, static_cast<unsigned>(size) + 7u * (level + 2));

    int steps = 0;
    const std::string stream = compressStepwise(data, level, &steps);
    if (size == 0) {
        EXPECT_EQ(steps, 1);  // an empty source ends the stream at once
    }
    if (level == 0) {
        EXPECT_GT(stream.size(), data.size());  // stored blocks only
    }
    EXPECT_EQ(inflateWithZlib(stream, size), data);

    CountingSource source(stream);
    RecordingSink sink;
    auto pump = std::make_unique<Zlib::Decompressor>(&source, &sink);
    stepToEnd(*pump, source, sink);
    EXPECT_EQ(sink.bytes, data);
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
                             const int level = std::get<0>(info.param);
                             return (level < 0 ? std::string("default")
                                               : "level" + std::to_string(level)) +
                                    "_size" + std::to_string(std::get<1>(info.param));
                         });

TEST(Compressor, RunAndCompressAllMatchStepping) {
    const std::string data = patternBytes(1000003, 3);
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

TEST(Decompressor, RunAndDecompressAllGiveTheData) {
    const std::string data = patternBytes(1000003, 4);
    const std::string stream = deflateWithZlib(data, 9);

    CountingSource source(stream);
    RecordingSink sink;
    auto pump = std::make_unique<Zlib::Decompressor>(&source, &sink);
    pump->run();
    EXPECT_EQ(sink.bytes, data);

    std::string all;
    Zlib::decompressAll(std::make_unique<IO::StringSource>(stream),
                        std::make_unique<IO::StringSink>(&all));
    EXPECT_EQ(all, data);
}

// Output that comes to exactly one block: no byte may be lost or repeated at the boundary.
TEST(Compressor, OutputOfExactlyOneBlock) {
    // Stored output grows with the input, so the smallest input whose output reaches a
    // block is found by bisection; it has to land on the block exactly.
    const std::string pool = randomBytes(kBlock, 11);
    auto outputSize = [&](std::size_t n) { return compressStepwise(pool.substr(0, n), 0).size(); };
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
    ASSERT_EQ(outputSize(low), kBlock) << "no input of stored output exactly one block";
    RecordProperty("input_size", static_cast<int>(low));

    CountingSource source(data);
    RecordingSink sink;
    auto pump = std::make_unique<Zlib::Compressor>(&source, &sink, 0);
    stepToEnd(*pump, source, sink);
    EXPECT_TRUE(sink.sizes == std::vector<std::uint32_t>({kBlock}) ||
                sink.sizes == std::vector<std::uint32_t>({kBlock, 0}));
    EXPECT_EQ(inflateWithZlib(sink.bytes, data.size()), data);
}

// Inflated output of exactly two blocks, where the first 131072-byte read of the stream
// ends inside its 4-byte trailer: the step that fills the second block cannot finish, and
// the next one has nothing left to write.
TEST(Decompressor, LastWriteIsEmptyWhenTheFullBufferWasHandedOverFirst) {
    // Incompressible bytes up front and zeros after: the prefix length sets the stream
    // length almost byte for byte; walk it until the stream is a block plus 1 to 4 bytes.
    const std::string pool = randomBytes(2 * kBlock, 5);
    auto dataFor = [&](std::size_t prefix) {
        return pool.substr(0, prefix) + std::string(2 * kBlock - prefix, '\0');
    };
    auto excessFor = [&](std::size_t prefix) {
        return static_cast<long>(deflateWithZlib(dataFor(prefix), 9).size()) -
               static_cast<long>(kBlock);
    };
    std::size_t prefix = kBlock;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const long off = excessFor(prefix) - 2;
        if (off > -16 && off < 16) break;
        prefix -= off;
    }
    const std::size_t nearby = prefix - 16;
    for (prefix = nearby; prefix < nearby + 80; ++prefix) {
        const long excess = excessFor(prefix);
        if (excess >= 1 && excess <= 4) break;
    }
    const std::string stream = deflateWithZlib(dataFor(prefix), 9);
    const long excess = static_cast<long>(stream.size()) - static_cast<long>(kBlock);
    ASSERT_TRUE(excess >= 1 && excess <= 4) << "stream length " << stream.size();
    RecordProperty("random_prefix", static_cast<int>(prefix));

    CountingSource source(stream);
    RecordingSink sink;
    auto pump = std::make_unique<Zlib::Decompressor>(&source, &sink);
    stepToEnd(*pump, source, sink);
    EXPECT_EQ(sink.sizes, std::vector<std::uint32_t>({kBlock, kBlock, 0}));
    EXPECT_EQ(sink.bytes, dataFor(prefix));
    EXPECT_EQ(pump->totalIn(), stream.size());
}

TEST(Decompressor, StopsAtTheEndOfTheStream) {
    struct Case {
        const char* what;
        std::string data;
        int level;
        std::string trailing;
    };
    const Case cases[] = {
        {"short stream, long tail", "hello, hello, hello", 6, patternBytes(300000, 8)},
        {"stream over three reads", patternBytes(300007, 9), 0, "trailing bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stream = deflateWithZlib(c.data, c.level);
        CountingSource source(stream + c.trailing);
        RecordingSink sink;
        auto pump = std::make_unique<Zlib::Decompressor>(&source, &sink);
        stepToEnd(*pump, source, sink);
        EXPECT_EQ(sink.bytes, c.data);
        EXPECT_EQ(pump->totalIn(), stream.size());
    }
}

// A valid stream whose header names a preset dictionary.
std::string streamWithDictionary() {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    const std::string dictionary = "a dictionary of words";
    EXPECT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   static_cast<uInt>(dictionary.size())),
              Z_OK);
    std::string data = "words words words", out(256, '\0');
    z.next_in = reinterpret_cast<Bytef*>(&data[0]);
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(Decompressor, BadInputIsReportedWithZlibsMessage) {
    const std::string small = deflateWithZlib(patternBytes(1000, 10), 6);
    const std::string large = deflateWithZlib(patternBytes(400000, 10), 0);
    std::string badCheck = small;
    badCheck.back() = static_cast<char>(badCheck.back() ^ 0x01);
    struct Case {
        const char* what;
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"empty source", "", "Unexpected end of input."},
        {"one byte short", small.substr(0, small.size() - 1), "Unexpected end of input."},
        {"cut after two reads", large.substr(0, 2 * kBlock + 100), "Unexpected end of input."},
        {"not a zlib stream", "this is not a zlib stream", "incorrect header check"},
        {"wrong check value", badCheck, "incorrect data check"},
        {"preset dictionary", streamWithDictionary(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingSource source(c.input);
        RecordingSink sink;
        auto pump = std::make_unique<Zlib::Decompressor>(&source, &sink);
        EXPECT_EQ(zlibErrorOf([&] { pump->run(); }), c.message);
    }
}

TEST(Compressor, LevelOutsideZlibsRangeFailsAndTakesNothing) {
    for (const int level : {10, -2}) {
        SCOPED_TRACE(level);
        std::vector<std::string> log;
        auto* source = new CountingSource("data", &log);
        auto* sink = new RecordingSink(&log);
        std::unique_ptr<IO::SourceBase> ownedSource(source);
        std::unique_ptr<IO::SinkBase> ownedSink(sink);
        EXPECT_EQ(zlibErrorOf([&] {
                      Zlib::Compressor pump(std::move(ownedSource), std::move(ownedSink), level);
                  }),
                  "");
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(source->reads, 0);
        ownedSource.reset();
        ownedSink.reset();

        // The run helper keeps the ends until the pump exists, so it frees them itself.
        log.clear();
        EXPECT_EQ(zlibErrorOf([&] {
                      Zlib::compressAll(std::make_unique<CountingSource>("data", &log),
                                        std::make_unique<RecordingSink>(&log), level);
                  }),
                  "");
        std::sort(log.begin(), log.end());
        EXPECT_EQ(log, std::vector<std::string>({"sink", "source"}));
    }
}

// Owned ends go with the pump, source first, also after a failed run; others are left.
TEST(Pumps, DeleteTheirEndsOnlyWhenTheyOwnThem) {
    const std::string stream = deflateWithZlib("data", 6);
    for (const bool owns : {true, false}) {
        for (const std::string& input : {stream, std::string("not zlib")}) {
            SCOPED_TRACE(testing::Message() << "owns " << owns << ", input " << input.size());
            std::vector<std::string> log;
            std::unique_ptr<IO::SourceBase> source = std::make_unique<CountingSource>(input, &log);
            std::unique_ptr<IO::SinkBase> sink = std::make_unique<RecordingSink>(&log);
            {
                auto pump =
                    owns ? std::make_unique<Zlib::Decompressor>(std::move(source), std::move(sink))
                         : std::make_unique<Zlib::Decompressor>(source.get(), sink.get());
                zlibErrorOf([&] { pump->run(); });
            }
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
                EXPECT_EQ(log, std::vector<std::string>({"source", "sink", "source", "sink"}));
            } else {
                EXPECT_TRUE(log.empty());
            }
        }
    }
}

// The ends' own exceptions reach the caller untouched.
class FailingSink : public IO::SinkBase {
  public:
    void write(const unsigned char*, std::uint32_t) override { throw IO::FileError("sink"); }
};
class FailingSource : public IO::SourceBase {
  public:
    std::uint32_t read(unsigned char*, std::uint32_t) override { throw IO::FileError("source"); }
};

TEST(Pumps, PassOnTheExceptionsOfTheirEnds) {
    auto fileErrorOf = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const IO::FileError& error) {
            return error.what();
        }
        return "<no FileError>";
    };
    const std::string stream = deflateWithZlib("data", 6);
    FailingSource failingSource;
    FailingSink failingSink;
    CountingSource goodSource(stream);
    RecordingSink goodSink;
    using Zlib::Compressor;
    using Zlib::Decompressor;
    EXPECT_EQ(
        fileErrorOf([&] { std::make_unique<Compressor>(&failingSource, &goodSink, 6)->run(); }),
        "source");
    EXPECT_EQ(
        fileErrorOf([&] { std::make_unique<Compressor>(&goodSource, &failingSink, 6)->run(); }),
        "sink");
    CountingSource goodStream(stream);
    EXPECT_EQ(
        fileErrorOf([&] { std::make_unique<Decompressor>(&failingSource, &goodSink)->run(); }),
        "source");
    EXPECT_EQ(
        fileErrorOf([&] { std::make_unique<Decompressor>(&goodStream, &failingSink)->run(); }),
        "sink");
}

}  // namespace
