/*
 * Checks the conversion of clock seconds to units of 100 nanoseconds since 1601 against fixed
 * values and a plain formula, and the current time against two readings taken around it.
 */
#include "archive/internal/file_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace {

TEST(FileTimeOf, CountsHundredNanosecondsSince1601InWholeSeconds) {
    // From the start of 1601 to that of 1970 there are 11644473600 seconds; times 10000000 this is
    // the value for clock 0.
    EXPECT_EQ(116444736000000000u, KX::Internal::fileTimeOf(0));
    EXPECT_EQ(116444736010000000u, KX::Internal::fileTimeOf(1));
    EXPECT_EQ(116444736000000000u + std::uint64_t{86399} * 10000000u,
              KX::Internal::fileTimeOf(86399));

    // Dates across leap days, a century and the 32-bit signed limit.
    const std::int64_t clocks[] = {
        951782400,   // 2000-02-29 00:00:00
        951868799,   // 2000-02-29 23:59:59
        1234567890,  // 2009-02-13 23:31:30
        1709210096,  // 2024-02-29 12:34:56
        2147483647,  // 2038-01-19 03:14:07
    };
    for (std::int64_t clock : clocks) {
        SCOPED_TRACE(clock);
        EXPECT_EQ(static_cast<std::uint64_t>(clock + 11644473600) * 10000000u,
                  KX::Internal::fileTimeOf(static_cast<std::time_t>(clock)));
    }
    if (sizeof(std::time_t) > 4) {
        // Above 2147483647, so a 32-bit time_t could not hold it; the size check leaves it out
        // there.
        const std::int64_t later = 4107542400;  // 2100-03-01, after a non-leap century
        EXPECT_EQ(static_cast<std::uint64_t>(later + 11644473600) * 10000000u,
                  KX::Internal::fileTimeOf(static_cast<std::time_t>(later)));
    }
}

TEST(CurrentFileTime, IsTheClockNowInWholeSeconds) {
    const std::uint64_t before = KX::Internal::fileTimeOf(std::time(nullptr));
    const std::uint64_t now = KX::Internal::currentFileTime();
    const std::uint64_t after = KX::Internal::fileTimeOf(std::time(nullptr));
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    EXPECT_EQ(0u, now % 10000000u);
}

}  // namespace
