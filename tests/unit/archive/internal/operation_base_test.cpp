/*
 * Pins the calling order that OperationBase enforces. start() runs begin() and marks the operation
 * started only once that has succeeded; until then advance() throws InputError, and afterwards
 * each call runs one step(). A probe subclass counts both hooks, so the tests can tell whether a
 * call got through to them.
 */
#include "archive/internal/operation_base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "archive/internal/internal_errors.h"

namespace {

using KX::Internal::InputError;
using KX::Internal::OperationBase;

// Counts its calls; begin() fails as often as asked before it succeeds.
class ProbeOperation : public OperationBase {
  public:
    explicit ProbeOperation(int failingBegins)
        : OperationBase(nullptr, KX::Internal::None, "probe"), failingBegins(failingBegins) {}

    std::uint32_t progress() const override { return 0; }
    std::uint32_t progressMax() const override { return 0; }

    int begins = 0;
    int steps = 0;

  protected:
    void begin() override {
        // The count goes up before the comparison, so with failingBegins 1 the first call throws
        // and the second succeeds.
        if (++begins <= failingBegins) throw std::runtime_error("begin failed");
    }
    // Done is reported on exactly the second step, so one advance() returns false and the next
    // true.
    bool step() override { return ++steps == 2; }

  private:
    int failingBegins;
};

TEST(OperationBaseTest, AdvanceBeforeStartThrowsAndDoesNotStep) {
    ProbeOperation op(0);
    EXPECT_FALSE(op.started);
    EXPECT_THROW(op.advance(), InputError);
    EXPECT_EQ(op.begins, 0);
    EXPECT_EQ(op.steps, 0);
    EXPECT_FALSE(op.started);
    EXPECT_FALSE(op.recover());
}

TEST(OperationBaseTest, FailedBeginLeavesItNotStartedAndIsRunAgain) {
    ProbeOperation op(1);
    EXPECT_THROW(op.start(), std::runtime_error);
    EXPECT_FALSE(op.started);
    EXPECT_THROW(op.advance(), InputError);
    EXPECT_EQ(op.steps, 0);

    op.start();
    EXPECT_TRUE(op.started);
    EXPECT_EQ(op.begins, 2);
    EXPECT_FALSE(op.advance());
    EXPECT_TRUE(op.advance());
    EXPECT_EQ(op.steps, 2);
}

}  // namespace
