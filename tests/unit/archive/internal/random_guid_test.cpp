/*
 * Draws 1000 GUIDs and checks that each has 16 bytes, that none repeats and that together they
 * contain every byte value.
 */
#include "archive/internal/random_guid.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

namespace {

TEST(RandomGuid, SuccessiveCallsGiveDistinctGuidsOverAllByteValues) {
    std::set<std::string> guids;
    std::set<unsigned char> byteValues;
    const int count = 1000;
    for (int n = 0; n < count; ++n) {
        const std::string guid = KX::Internal::makeRandomGuid();
        ASSERT_EQ(16u, guid.size());
        // The set drops duplicates, so a single repeated GUID would leave fewer than 1000
        // elements.
        guids.insert(guid);
        byteValues.insert(guid.begin(), guid.end());
    }
    EXPECT_EQ(static_cast<std::size_t>(count), guids.size());
    // 16000 uniform draws miss a given value with probability about e^-62.
    EXPECT_EQ(256u, byteValues.size());
}

}  // namespace
