// Every call of every class a scenario makes fails in turn, once or from then on, with a
// host that gives up and one that steps again; and every scenario is cancelled after each
// of its steps.
#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>

#include "sweep_scenario.h"

namespace Reliability {
namespace {

using FaultSweep = SweepScenario;

TEST_P(FaultSweep, EveryFailingCallLeavesOldOrNewVersion) {
    struct Variant {
        KxfMode mode;
        int error;
        int retries;
        const char* host;
    };
    const Variant variants[] = {
        {KXF_FAIL_ONCE, EIO, 0, "give-up"},  {KXF_FAIL_ONCE, EIO, 3, "retry"},
        {KXF_FAIL_FROM, EIO, 0, "give-up"},  {KXF_FAIL_ONCE, ENOSPC, 0, "give-up"},
        {KXF_FAIL_ONCE, ENOSPC, 3, "retry"}, {KXF_FAIL_FROM, ENOSPC, 0, "give-up"}};
    Tally tally(scenario->name, std::cout);
    for (int c = 0; c < KXF_CLASSES; ++c) {
        const auto faultClass = static_cast<KxfClass>(c);
        for (const long n : sweepPoints(faultClass, counted.counts[c])) {
            for (const Variant& variant : variants) {
                // Only writes are told that the disk is full.
                if (variant.error == ENOSPC && faultClass != KXF_WRITE) continue;
                HostPlan plan;
                plan.fault = Fault{faultClass, variant.mode, n, variant.error};
                plan.retries = variant.retries;
                fixture->reset(*scenario);
                const RunRecord record = runScenario(*fixture, *scenario, plan);
                tally.record(
                    describe(*plan.fault) + " " + variant.host,
                    checkRun(*fixture, *scenario, record, false), record.injected,
                    withinInPlaceLimit(*scenario, *plan.fault, counted.beforeWatchedWrite));
            }
        }
    }
    tally.printSummary();
    EXPECT_EQ(tally.failingRuns(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, ::testing::ValuesIn(scenarioNames()), paramName);

using CancelSweep = SweepScenario;

TEST_P(CancelSweep, DeletingAfterAnyStepLeavesOldOrNewVersion) {
    Tally tally(scenario->name + "_cancel", std::cout);
    for (long k = 0; k <= counted.steps; ++k) {
        HostPlan plan;
        plan.stopAfterSteps = k;
        fixture->reset(*scenario);
        const RunRecord record = runScenario(*fixture, *scenario, plan);
        tally.record("cancel after " + std::to_string(k) + " steps",
                     checkRun(*fixture, *scenario, record, false), 0, false);
    }
    tally.printSummary();
    EXPECT_EQ(tally.failingRuns(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CancelSweep, ::testing::ValuesIn(scenarioNames()), paramName);

}  // namespace
}  // namespace Reliability
