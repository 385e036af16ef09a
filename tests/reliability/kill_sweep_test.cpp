// A forked child runs the scenario and kills itself just before or just after one call;
// the parent then finds the archive at its path as the old or the new version.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "sweep_scenario.h"

namespace Reliability {
namespace {

using KillSweep = SweepScenario;

// Each point is tried twice, before and after the call, so a class with 10 visited calls gives up
// to 20 kills. Every kill starts from a reset fixture, because the archive is left in whatever
// state the dead child reached.
TEST_P(KillSweep, KillAtAnyCallLeavesOldOrNewVersion) {
    Tally tally(scenario->name + "_kill", std::cout);
    long moments = 0;
    long notReached = 0;
    for (int c = 0; c < KXF_CLASSES; ++c) {
        const auto faultClass = static_cast<KxfClass>(c);
        for (const long n : sweepPoints(faultClass, counted.counts[c])) {
            for (const KxfMode mode : {KXF_KILL_BEFORE, KXF_KILL_AFTER}) {
                const Fault fault{faultClass, mode, n, 0};
                fixture->reset(*scenario);
                // Text still buffered at the fork would exist in both processes; flushing first
                // keeps the child from printing it a second time.
                std::cout.flush();
                std::fflush(nullptr);
                const pid_t child = fork();
                ASSERT_GE(child, 0) << "fork failed";
                if (child == 0) {
                    HostPlan plan;
                    plan.fault = fault;
                    runScenario(*fixture, *scenario, plan);
                    // Reached only if the run ended before the planned call. _exit keeps the child
                    // from returning into the sweep loop and from running the parent's exit
                    // handlers.
                    _exit(0);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
                if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                    tally.fail(describe(fault),
                               "child ended with status " + std::to_string(status));
                    continue;
                }
                // Call counts of a run can differ from the fault-free one's.
                if (!killed) ++notReached;
                moments += killed ? 1 : 0;
                // The child's own record is lost with its process, so an empty one is passed.
                // Killed is true even for a child that exited normally: success claims and
                // temporary files are then not judged, only the archive and the older backups.
                tally.record(describe(fault), checkRun(*fixture, *scenario, RunRecord(), true),
                             killed ? 1 : 0,
                             withinInPlaceLimit(*scenario, fault, counted.beforeWatchedWrite));
            }
        }
    }
    std::cout << "[reliability] " << scenario->name << "_kill: " << moments << " kill moments, "
              << notReached << " kill points not reached\n";
    tally.printSummary();
    EXPECT_EQ(tally.failingRuns(), 0);
    if (scenario->rewrites()) {
        EXPECT_GE(moments, 30) << "too few moments of a rewrite covered";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, KillSweep,
                         ::testing::Values("add_in_place", "rename_in_place", "guid_in_place",
                                           "delete_rewrite", "delete_rewrite_keep", "add_rewrite"),
                         paramName);

}  // namespace
}  // namespace Reliability
