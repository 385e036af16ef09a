/*
 * Checks that IO::NullSink takes writes without throwing, from a null pointer with count 0 up to 1
 * MiB.
 */
#include "io/null_sink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(NullSink, AcceptsAnyCount) {
    const std::vector<unsigned char> block(1 << 20, 0x5A);
    IO::NullSink sink;
    EXPECT_NO_THROW(sink.write(nullptr, 0));
    EXPECT_NO_THROW(sink.write(block.data(), static_cast<std::uint32_t>(block.size())));
}

}  // namespace
