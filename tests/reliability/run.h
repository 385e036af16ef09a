#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "fault_shim.h"
#include "scenarios.h"

namespace Reliability {

struct Fault {
    KxfClass faultClass;
    KxfMode mode;
    long n;
    int error;
};

std::string className(KxfClass faultClass);
std::string describe(const Fault& fault);

// How the host drives the transaction: KXTransactionInitialize, then KXTransactionStep until
// KXTransactionFinished, then KXDeleteTransaction.
struct HostPlan {
    std::optional<Fault> fault;  // armed from initialization until the transaction is deleted
    int retries = 0;             // failed steps stepped again; 0 gives up at the first failure
    std::function<void()> beforeRetry;
    long stopAfterSteps = -1;  // deletes the transaction after this many steps
};

struct RunRecord {
    std::string requestError;  // a request call failed: the run says nothing
    bool initialized = false;
    // The host saw the transaction finish, and its last call did not fail.
    bool claimedSuccess = false;
    long steps = 0;
    int failedSteps = 0;
    bool endless = false;
    std::string protocol;
    std::string lastError;
    long injected = 0;
    long realFailures = 0;              // watched calls that failed by themselves
    std::size_t refusedAllocation = 0;  // the largest request the allocation guard refused
    long counts[KXF_CLASSES] = {};
    long beforeWatchedWrite[KXF_CLASSES] = {};
};

// The largest allocation refused since the last call (allocation_guard.cpp), 0 if none.
std::size_t takeRefusedAllocation();

// Runs the scenario on the archive fixture.reset() put in place.
RunRecord runScenario(const Fixture& fixture, const Scenario& scenario, const HostPlan& plan);

struct Reading {
    bool ok = false;
    std::string why;
    Version version;
};

// Reads an archive through the exports, fault-free: file list, GUID and every entry
// extracted into scratch.
Reading readArchive(const std::string& path, const std::string& scratch);
// A short account of how actual differs from expected; empty when they are the same.
std::string versionDifference(const Version& actual, const Version& expected);

struct Problem {
    std::string text;
    bool loss;  // the archive at its path is missing or neither version
};

struct Verdict {
    std::vector<Problem> problems;
    bool lost = false;
    bool falseSuccess = false;
    int leftoverTemps = 0;
};

// Everything that must hold after a run; killed: the process died in the run, so neither
// what the host saw nor temporary files count.
Verdict checkRun(const Fixture& fixture, const Scenario& scenario, const RunRecord& record,
                 bool killed);

// Whether a fault falls under the documented limit of in-place adds: a persistent write or
// seek fault, or a kill, that strikes once the first write into the archive was performed.
// beforeWatchedWrite: the fault-free run's calls of each class before that write.
bool withinInPlaceLimit(const Scenario& scenario, const Fault& fault,
                        const long (&beforeWatchedWrite)[KXF_CLASSES]);

// The step of a sweep: 1 in a plain build, a few under sanitizers; KX_RELIABILITY_STRIDE
// sets it.
long sweepStride();
// The N a sweep visits for a class with count calls: every one, or for reads and seeks
// every stride-th and the last.
std::vector<long> sweepPoints(KxfClass faultClass, long count);

// A directory of the test's own below the working directory.
std::string workRoot(const std::string& name);

// Per-scenario figures and the first few failing runs, one line each.
class Tally {
  public:
    explicit Tally(std::string scenario, std::ostream& out);
    // A loss within the documented limit of in-place adds is counted apart, not failed.
    void record(const std::string& label, const Verdict& verdict, long injected, bool withinLimit);
    void fail(const std::string& label, const std::string& text);
    long failingRuns() const { return failing; }
    void printSummary() const;

  private:
    std::string scenario;
    std::ostream& out;
    long runs = 0;
    long injectedFaults = 0;
    long lost = 0;
    long lostWithinLimit = 0;
    long falseSuccesses = 0;
    long leftoverTemps = 0;
    long failing = 0;
};

}  // namespace Reliability
