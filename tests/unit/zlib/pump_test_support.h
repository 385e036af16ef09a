#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/sink_base.h"
#include "io/source_base.h"
#include "zlib/compressor.h"

// What the tests of the pumps share: ends that record how a pump uses them, and a driver that
// checks the bounds of every step.
namespace PumpTestSupport {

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

// Compresses with the pump, checking its step bounds, and returns the stream.
inline std::string compressStepwise(const std::string& data, int level, int* steps = nullptr) {
    CountingSource source(data);
    RecordingSink sink;
    auto pump = std::make_unique<Zlib::Compressor>(&source, &sink, level);
    const int taken = stepToEnd(*pump, source, sink);
    if (steps != nullptr) *steps = taken;
    EXPECT_EQ(pump->totalIn(), data.size());
    return sink.bytes;
}

}  // namespace PumpTestSupport
