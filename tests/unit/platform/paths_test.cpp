/*
 * Checks that directoryOf cuts right after the last separator, or after a drive's colon on
 * Windows, and leaves ".." levels unresolved.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(DirectoryOf, TheTextUpToItsLastSeparator) {
    EXPECT_EQ(Platform::directoryOf("pack.dat"), "");
    EXPECT_EQ(Platform::directoryOf("/pack.dat"), "/");
    EXPECT_EQ(Platform::directoryOf("a/link/../pack.dat"), "a/link/../");
#ifdef _WIN32
    EXPECT_EQ(Platform::directoryOf("C:pack.dat"), "C:");
    EXPECT_EQ(Platform::directoryOf("C:/pack.dat"), "C:/");
#endif
}

}  // namespace
