/*
 * Checks that guarded hands back a callable's result or, when it throws, the given failure value
 * with a text left in the shared lastError, and that textArgument refuses null by throwing.
 */
#include "doded/failure.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "KX_DOded.h"
#include "doded/state.h"

using namespace Doded;

namespace {

// Not derived from std::exception, so it has no what() to supply a text.
struct Marker {};

TEST(Guarded, TurnsEveryFailureIntoTheFailureValueAndALastErrorText) {
    // A planted text makes an unwanted write visible.
    lastError = "before";
    EXPECT_EQ(7, guarded(0, [] { return 7; }));
    EXPECT_EQ("before", lastError) << "success must leave the last error alone";

    EXPECT_EQ(-1, guarded(-1, []() -> int { throw std::runtime_error("runtime text"); }));
    EXPECT_EQ("runtime text", lastError);

    EXPECT_EQ(nullptr, guarded<const char*>(nullptr, []() -> const char* { throw Marker(); }));
    EXPECT_EQ("Unknown error.", lastError);

    EXPECT_EQ(0u, guarded(0u, []() -> unsigned { throw std::bad_alloc(); }));
    EXPECT_EQ(std::string(std::bad_alloc().what()), lastError);

    EXPECT_EQ(0, guarded(0, []() -> int { throw CallFailure("Transaction does not exist."); }));
    // KXGetLastError reads back the same text that guarded stored.
    EXPECT_STREQ("Transaction does not exist.", KXGetLastError());
}

TEST(TextArgument, RefusesANullPointer) {
    EXPECT_EQ("a\\b", textArgument("a\\b"));
    try {
        textArgument(nullptr);
        FAIL() << "a null text was accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Null pointer passed as a text argument.", e.what());
    }
}

}  // namespace
