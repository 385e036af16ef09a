/*
 * Tests Zlib::Decompressor with streams made by zlib itself, so that a matching error in the
 * compressor can't hide one here. Good streams are run whole or stepped to the end, then the
 * sink's bytes, the sizes of its writes and the pump's totals are compared. Several inputs are
 * sized around kBlock to put the end of a read or a write at a chosen place in the stream. Damaged
 * or cut streams must end in a Zlib::Exception with the expected text.
 */
#include "zlib/decompressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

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

using PumpTestSupport::CountingSource;
using PumpTestSupport::kBlock;
using PumpTestSupport::RecordingSink;
using PumpTestSupport::stepToEnd;
using TestSupport::deflateBytes;
using TestSupport::errorOf;
using TestSupport::patternBytes;
using TestSupport::randomBytes;

TEST(Decompressor, RunAndDecompressAllGiveTheData) {
    const std::string data = patternBytes(1000003, 4);
    const std::string stream = deflateBytes(data, 9);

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

// Inflated output of exactly two blocks, where the first 131072-byte read of the stream
// ends inside its 4-byte trailer: the step that fills the second block cannot finish, and
// the next one has nothing left to write.
TEST(Decompressor, LastWriteIsEmptyWhenTheFullBufferWasHandedOverFirst) {
    // Incompressible bytes up front and zeros after: the prefix length sets the stream
    // length almost byte for byte; walk it until the stream is a block plus 1 to 4 bytes.
    const std::string pool = randomBytes(2 * kBlock, 5);
    // The data is two blocks long whatever the prefix, so the output size stays fixed while the
    // length of the stream varies.
    auto dataFor = [&](std::size_t prefix) {
        return pool.substr(0, prefix) + std::string(2 * kBlock - prefix, '\0');
    };
    // Signed, because a stream shorter than a block gives a negative excess.
    auto excessFor = [&](std::size_t prefix) {
        return static_cast<long>(deflateBytes(dataFor(prefix), 9).size()) -
               static_cast<long>(kBlock);
    };
    std::size_t prefix = kBlock;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Aims at an excess of 2, inside the wanted 1 to 4. One random byte more costs about one
        // stream byte, so the miss is a good correction: an excess of 300 gives 298, and the
        // prefix shrinks by 298. A negative miss makes it grow.
        const long off = excessFor(prefix) - 2;
        if (off > -16 && off < 16) break;
        prefix -= off;
    }
    // The length doesn't follow the prefix exactly, so the last stretch is searched one byte at a
    // time, from 16 below the estimate to 63 above it.
    const std::size_t nearby = prefix - 16;
    for (prefix = nearby; prefix < nearby + 80; ++prefix) {
        const long excess = excessFor(prefix);
        if (excess >= 1 && excess <= 4) break;
    }
    const std::string stream = deflateBytes(dataFor(prefix), 9);
    const long excess = static_cast<long>(stream.size()) - static_cast<long>(kBlock);
    // With an excess of 0 the whole stream would fit in one read, and with 5 or more the read
    // would end before the trailer. The search can also run out without a hit, which is caught
    // here.
    ASSERT_TRUE(excess >= 1 && excess <= 4) << "stream length " << stream.size();
    RecordProperty("random_prefix", static_cast<int>(prefix));

    CountingSource source(stream);
    RecordingSink sink;
    auto pump = std::make_unique<Zlib::Decompressor>(&source, &sink);
    stepToEnd(*pump, source, sink);
    // The first read already holds all the compressed data, so both blocks fill up. The missing
    // trailer bytes come with the second read and yield the end of the stream but no output.
    EXPECT_EQ(sink.sizes, std::vector<std::uint32_t>({kBlock, kBlock, 0}));
    EXPECT_EQ(sink.bytes, dataFor(prefix));
    EXPECT_EQ(pump->totalIn(), stream.size());
}

TEST(Decompressor, StopsAtTheEndOfTheStream) {
    // One stream followed by bytes that don't belong to it, which must reach neither the output
    // nor the input total.
    struct Case {
        const char* what;
        std::string data;
        int level;
        std::string trailing;
    };
    // In the first case the stream ends within the first read, with much of the tail behind it in
    // the same buffer. In the second, level 0 keeps the stream longer than the data, so 300007
    // bytes need a third read after two of 131072.
    const Case cases[] = {
        {"short stream, long tail", "hello, hello, hello", 6, patternBytes(300000, 8)},
        {"stream over three reads", patternBytes(300007, 9), 0, "trailing bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stream = deflateBytes(c.data, c.level);
        CountingSource source(stream + c.trailing);
        RecordingSink sink;
        auto pump = std::make_unique<Zlib::Decompressor>(&source, &sink);
        stepToEnd(*pump, source, sink);
        EXPECT_EQ(sink.bytes, c.data);
        // The total counts what the stream used, not what was fetched from the source, so a caller
        // can tell where the trailing bytes start.
        EXPECT_EQ(pump->totalIn(), stream.size());
    }
}

// A valid stream whose header names a preset dictionary.
std::string streamWithDictionary() {
    // The zeroed allocator fields make zlib use its default memory functions; they have to be set
    // before deflateInit.
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    const std::string dictionary = "a dictionary of words";
    // For a zlib stream the dictionary has to be set after deflateInit and before the first
    // deflate call, because the header written then carries its check value.
    EXPECT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   static_cast<uInt>(dictionary.size())),
              Z_OK);
    std::string data = "words words words", out(256, '\0');
    z.next_in = reinterpret_cast<Bytef*>(&data[0]);
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    // 256 bytes are ample for 17 bytes of input, so one call with Z_FINISH completes the stream.
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(Decompressor, BadInputIsReportedWithZlibsMessage) {
    const std::string small = deflateBytes(patternBytes(1000, 10), 6);
    // Level 0 keeps this stream above 400000 bytes, so the cut at 2 * kBlock + 100 below falls
    // inside stored data.
    const std::string large = deflateBytes(patternBytes(400000, 10), 0);
    std::string badCheck = small;
    // The last byte belongs to the check value at the end of the stream. Flipping one bit there
    // leaves the compressed data intact, so the fault shows only once everything is inflated.
    badCheck.back() = static_cast<char>(badCheck.back() ^ 0x01);
    struct Case {
        const char* what;
        std::string input;
        std::string message;
    };
    // A zlib header read as a 16-bit number must be a multiple of 31. The text "th" gives 0x7468,
    // or 29800, which leaves 9, so that input fails at its first two bytes.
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
        EXPECT_EQ(errorOf<Zlib::Exception>([&] { pump->run(); }), c.message);
    }
}

}  // namespace
