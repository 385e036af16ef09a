/*
 * Base for parameterized tests that aim faults at the calls of a scenario. Before each test body,
 * SetUp() builds the fixture, runs the scenario once without a fault, checks the result and keeps
 * the call counts in counted. scenarioNames() supplies the parameters and paramName() the test
 * names. A fatal failure in SetUp() keeps the body from running.
 */
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "run.h"

namespace Reliability {

inline std::vector<std::string> scenarioNames() {
    std::vector<std::string> names;
    for (const Scenario& scenario : scenarios()) names.push_back(scenario.name);
    return names;
}

// googletest accepts only letters, digits and underscores here, so scenario names must keep to
// these.
inline std::string paramName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

inline void printCounts(const std::string& scenario, const RunRecord& record) {
    std::cout << "[reliability] " << scenario << ": fault-free calls";
    for (int c = 0; c < KXF_CLASSES; ++c) {
        std::cout << " " << className(static_cast<KxfClass>(c)) << " " << record.counts[c];
    }
    std::cout << ", steps " << record.steps;
    // A negative count skips this part.
    if (record.beforeWatchedWrite[KXF_WRITE] >= 0) {
        std::cout << "; first archive write after";
        for (int c = 0; c < KXF_CLASSES; ++c) {
            if (record.beforeWatchedWrite[c] > 0) {
                std::cout << " " << className(static_cast<KxfClass>(c)) << " "
                          << record.beforeWatchedWrite[c];
            }
        }
    }
    std::cout << "\n";
}

struct SweepScenario : ::testing::TestWithParam<std::string> {
    // The fixture below a directory of the test's own, and a fault-free run that counts the
    // calls the faults are then aimed at.
    void SetUp() override {
        scenario = &scenarioNamed(GetParam());
        const std::string suite =
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        // The suite name has the form Prefix/Suite, of which the part after the slash is kept.
        // Without a slash, npos + 1 wraps to 0 and the whole name stays.
        const Layout layout =
            Layout::below(workRoot(suite.substr(suite.find('/') + 1) + "_" + scenario->name));
        kxf_set_root(layout.root.c_str());
        fixture = std::make_unique<Fixture>(layout);
        // An ASSERT that failed while the fixture was built did not leave SetUp(), so it is left
        // here.
        if (HasFatalFailure()) return;
        fixture->reset(*scenario);
        counted = runScenario(*fixture, *scenario, HostPlan());
        const Verdict verdict = checkRun(*fixture, *scenario, counted, false);
        // Not fatal, so that all problems are listed before an ASSERT below can stop the test.
        for (const Problem& problem : verdict.problems)
            ADD_FAILURE() << "fault-free: " << problem.text;
        ASSERT_TRUE(counted.claimedSuccess) << "fault-free run failed: " << counted.lastError;
        ASSERT_EQ(counted.protocol, "");
        // A scenario named in place must not rename, one that rewrites must.
        ASSERT_EQ(counted.counts[KXF_RENAME] > 0, scenario->rewrites()) << scenario->name;
        printCounts(scenario->name, counted);
    }

    const Scenario* scenario = nullptr;
    std::unique_ptr<Fixture> fixture;
    RunRecord counted;
};

}  // namespace Reliability
