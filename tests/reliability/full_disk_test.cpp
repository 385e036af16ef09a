// A real full disk: the archive on a small tmpfs, mounted in a child of its own mount
// namespace, with a filler file that leaves a given number of bytes free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "run.h"

namespace Reliability {
namespace {

constexpr int skipStatus = 77;
constexpr long page = 4096;

long freeBytes(const std::string& directory) {
    struct statvfs status;
    if (statvfs(directory.c_str(), &status) != 0) return -1;
    return static_cast<long>(status.f_bavail) * static_cast<long>(status.f_frsize);
}

// Leaves at most room bytes free on the file system of directory.
bool fill(const std::string& filler, long room) {
    const long size = freeBytes(filler.substr(0, filler.rfind('/'))) - room;
    if (size <= 0) return true;
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = posix_fallocate(fd, 0, size) == 0;
    ::close(fd);
    return ok;
}

// Runs in the child, on the mounted tmpfs; returns the number of failing runs.
long sweepFullDisk(const Fixture& fixture) {
    const std::string filler = fixture.layout.archiveDir + "/filler";
    long failing = 0;
    for (const char* name : {"add_in_place", "delete_rewrite"}) {
        const Scenario& scenario = scenarioNamed(name);
        Tally tally(scenario.name + "_full_disk", std::cout);
        // Room for the whole new version and then some covers every point at which it fills.
        const long most = static_cast<long>(fixture.pristine.size()) + 160 * 1024;
        for (long room = 0; room <= most; room += page * sweepStride()) {
            for (const bool freeRoom : {true, false}) {
                fixture.reset(scenario);
                const std::string label = std::to_string(room) + " bytes free, host " +
                                          (freeRoom ? "frees room" : "gives up");
                if (!fill(filler, room)) {
                    tally.fail(label, std::string("cannot fill: ") + std::strerror(errno));
                    continue;
                }
                HostPlan plan;
                if (freeRoom) {
                    plan.retries = 3;
                    plan.beforeRetry = [&] { ::unlink(filler.c_str()); };
                }
                const RunRecord record = runScenario(fixture, scenario, plan);
                ::unlink(filler.c_str());
                // A disk that stays full is a fault that persists.
                const bool withinLimit =
                    scenario.inPlaceAdd() && !freeRoom && record.beforeWatchedWrite[KXF_WRITE] >= 0;
                tally.record(label, checkRun(fixture, scenario, record, false), record.realFailures,
                             withinLimit);
            }
        }
        tally.printSummary();
        failing += tally.failingRuns();
    }
    return failing;
}

TEST(FullDisk, SmallTmpfsLeavesOldOrNewVersion) {
    const Layout layout = Layout::below(workRoot("full_disk"));
    kxf_set_root(layout.root.c_str());
    const Fixture fixture(layout);
    if (HasFatalFailure()) return;
    freshDirectory(layout.archiveDir);

    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        const auto skip = [](const char* what) {
            std::printf("cannot mount a tmpfs (%s: %s), skipping\n", what, std::strerror(errno));
            std::fflush(nullptr);
            _exit(skipStatus);
        };
        if (unshare(CLONE_NEWNS) != 0) skip("unshare");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) skip("private mounts");
        if (mount("tmpfs", layout.archiveDir.c_str(), "tmpfs", 0, "size=4m") != 0) skip("mount");
        const long failing = sweepFullDisk(fixture);
        std::cout.flush();
        std::fflush(nullptr);
        _exit(failing == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended with status " << status;
    if (WEXITSTATUS(status) == skipStatus) GTEST_SKIP() << "no tmpfs could be mounted";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failing runs on a full disk";
}

}  // namespace
}  // namespace Reliability
