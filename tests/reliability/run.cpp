/*
 * Drives one transaction through the library as a host program would, then judges what it left on
 * disk. runScenario makes the requests, arms the shim, steps the transaction and puts everything
 * the host could see into a RunRecord. checkRun compares that record with the directory, reading
 * archives back through readArchive and versionDifference, and returns a Verdict that Tally counts
 * and prints. The order matters: the shim is armed only after the requests and disarmed before the
 * checks, so that faults hit the transaction and not the judging. sweepPoints and
 * withinInPlaceLimit decide which calls are visited and which losses are excused.
 */
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>

#include "KX_DOded.h"

namespace Reliability {

namespace {

// Has to match the library's message character for character. checkRun takes the rest of the
// message as a path; if the wording differed, the stored new version would be reported as a
// leftover temporary file.
const char* const storedAtPrefix =
    "Could not replace old archive version with the new one. The new archive version is "
    "stored at ";
const char* const backupNotDeleted = "Could not delete old archive version.";
// Ends a transaction that never finishes, for example when retries make no progress. Such a run is
// marked endless, which checkRun reports as a problem.
constexpr long stepLimit = 10000;

// Failing runs printed per scenario; KX_RELIABILITY_PRINT sets another number.
long printedFailures() {
    // Text that is not a number reads as 0: failing runs are then still counted but not printed
    // one by one.
    const char* text = std::getenv("KX_RELIABILITY_PRINT");
    return text == nullptr ? 20 : std::atol(text);
}

// Exactly eight characters from 0-9 and a-z: "a1b2c3d4" matches, "filler" does not. Other files
// placed beside the archive must not fit this pattern, or checkRun counts them as leftovers.
bool isTempName(const std::string& name) {
    return name.size() == 8 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
           });
}

// Names of the protocol's lines that begin with verb ("Adding ", "Extracting ").
std::vector<std::string> namesAfter(const std::string& protocol, const std::string& verb) {
    std::vector<std::string> names;
    std::istringstream lines(protocol);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, verb.size(), verb) != 0) continue;
        // The name ends at the first ": " after the verb, so "Adding a/b.txt: no access" yields
        // "a/b.txt". Lines without that separator are ignored.
        const std::size_t colon = line.find(": ", verb.size());
        if (colon != std::string::npos) {
            names.push_back(line.substr(verb.size(), colon - verb.size()));
        }
    }
    return names;
}

// Queues everything the scenario asks for and stops at the first refusal, returning its text; an
// empty string means that all requests were accepted. It runs before the shim is armed, so a
// refusal here is a broken setup and not the effect of a fault.
std::string requests(uint32_t t, const Fixture& fixture, const Scenario& scenario) {
    const Layout& layout = fixture.layout;
    const auto failed = [](const std::string& call) { return call + ": " + KXGetLastError(); };
    for (const Add& add : scenario.adds) {
        const std::string source = layout.sources + "/" + add.source;
        const int32_t ok =
            add.compress ? KXTransactionAddFile(t, add.name.c_str(), source.c_str())
                         : KXTransactionAddFileUncompressed(t, add.name.c_str(), source.c_str());
        if (ok != 1) return failed("add " + add.name);
    }
    for (const std::string& name : scenario.deletes) {
        if (KXTransactionDelete(t, name.c_str()) != 1) return failed("delete " + name);
    }
    for (const auto& rename : scenario.renames) {
        if (KXTransactionRename(t, rename.first.c_str(), rename.second.c_str()) != 1) {
            return failed("rename " + rename.first);
        }
    }
    if (!scenario.newGuid.empty() && KXTransactionSetGUID(t, scenario.newGuid.c_str()) != 1) {
        return failed("set GUID");
    }
    for (const ExtractToFile& extract : scenario.extracts) {
        const std::string target = layout.targets + "/" + extract.target;
        if (KXTransactionExtractToFile(t, extract.entry.c_str(), target.c_str()) != 1) {
            return failed("extract " + extract.entry);
        }
    }
    // Needs a file list of the archive as it is now. If none can be read, ok stays 0 and the
    // request counts as refused.
    if (scenario.extractAll) {
        const uint32_t list = KXGetArchiveFileList(layout.archive().c_str());
        const std::string directory = layout.targets + "/all";
        const int32_t ok = list == 0 ? 0 : KXTransactionExtractAll(t, list, directory.c_str(), 1);
        KXDeleteArchiveFileList(list);
        if (ok != 1) return failed("extract all");
    }
    return "";
}

}  // namespace

// The names stand in the order of KxfClass, which is used as the index; a class added to the enum
// needs its name at the same place. KXF_CLASSES itself is not a valid argument.
std::string className(KxfClass faultClass) {
    static const char* const names[KXF_CLASSES] = {"write", "read",   "lseek", "fsync",
                                                   "close", "rename", "unlink"};
    return names[faultClass];
}

// Builds the label of a run, for example "write N=3 fail-once ENOSPC". The modes follow the order
// of KxfMode. Kill modes get no error name because no call returns an error, and every error other
// than ENOSPC is printed as EIO.
std::string describe(const Fault& fault) {
    static const char* const modes[] = {"count", "fail-once", "fail-from", "kill-before",
                                        "kill-after"};
    std::string text =
        className(fault.faultClass) + " N=" + std::to_string(fault.n) + " " + modes[fault.mode];
    if (fault.mode == KXF_FAIL_ONCE || fault.mode == KXF_FAIL_FROM) {
        text += fault.error == ENOSPC ? " ENOSPC" : " EIO";
    }
    return text;
}

RunRecord runScenario(const Fixture& fixture, const Scenario& scenario, const HostPlan& plan) {
    RunRecord record;
    const std::string archive = fixture.layout.archive();
    kxf_set_watch(archive.c_str());
    const uint32_t t = KXCreateTransaction(archive.c_str(), -1, scenario.rewrite ? 1 : 0,
                                           scenario.keepOldVersion ? 1 : 0);
    if (t == 0) {
        record.requestError = std::string("create transaction: ") + KXGetLastError();
        return record;
    }
    record.requestError = requests(t, fixture, scenario);
    // Returns before the shim is armed, so there is nothing to disarm. checkRun sees the text and
    // judges nothing else.
    if (!record.requestError.empty()) {
        KXDeleteTransaction(t);
        return record;
    }
    takeRefusedAllocation();
    // A failing call leaves a known text, so that the last error read afterwards is this run's.
    KXTransactionFinished(0);

    // Arming resets the counters. A run without a fault is armed as well, in counting mode,
    // because the sweeps take their call numbers from its counts.
    if (plan.fault) {
        kxf_arm(plan.fault->faultClass, plan.fault->mode, plan.fault->n, plan.fault->error);
    } else {
        kxf_arm(KXF_WRITE, KXF_COUNT, 0, 0);
    }
    // Initializing happens while armed, so its calls are numbered and can fail too. If it fails,
    // the loop below is skipped and no success is claimed.
    record.initialized = KXTransactionInitialize(t) == 1;
    int retriesLeft = plan.retries;
    // Success as the host sees it: the transaction is finished and the call that finished it
    // succeeded. A host that retries a failed step asks again.
    bool lastCallSucceeded = record.initialized;
    while (record.initialized) {
        const int32_t finished = KXTransactionFinished(t);
        if (finished == 1 && lastCallSucceeded) {
            record.claimedSuccess = true;
            break;
        }
        if (finished != 0 && finished != 1) break;
        // A negative value means no cancelling; 0 deletes the transaction right after
        // initializing. The test for a finished transaction comes first, so a limit equal to the
        // full number of steps ends as a success and not as a cancellation.
        if (plan.stopAfterSteps >= 0 && record.steps >= plan.stopAfterSteps) break;
        if (record.steps >= stepLimit) {
            record.endless = true;
            break;
        }
        ++record.steps;
        lastCallSucceeded = KXTransactionStep(t) >= 0;
        if (lastCallSucceeded) continue;
        ++record.failedSteps;
        // With retries = 3 the first three failed steps are followed by another step and the
        // fourth ends the run; with 0 the first failure ends it.
        if (retriesLeft-- <= 0) break;
        // Lets the host change something between attempts; the full disk test deletes its filler
        // here.
        if (plan.beforeRetry) plan.beforeRetry();
    }
    // Copied into the record now, because the protocol is asked for through the handle that is
    // deleted next.
    const char* protocol = KXTransactionGetErrorProtocol(t);
    record.protocol = protocol == nullptr ? "" : protocol;
    // Still armed: file calls made while the transaction is deleted are counted and can fail like
    // those of the steps. The counters are therefore read only afterwards.
    KXDeleteTransaction(t);
    record.injected = kxf_injected();
    record.realFailures = kxf_real_failures();
    for (int c = 0; c < KXF_CLASSES; ++c) {
        record.counts[c] = kxf_count(static_cast<KxfClass>(c));
        record.beforeWatchedWrite[c] = kxf_before_watched_write(static_cast<KxfClass>(c));
    }
    kxf_disarm();
    record.refusedAllocation = takeRefusedAllocation();
    // Read after the deletion, so that it includes an error set there. checkRun looks in it for
    // the path of a stored new version.
    record.lastError = KXGetLastError();
    return record;
}

// Reads an archive back through the library: the list, the GUID, then every entry extracted into
// scratch. ok is set only at the very end; every earlier return leaves the reason in why. Call it
// with the shim disarmed, or its own file calls could be failed.
Reading readArchive(const std::string& path, const std::string& scratch) {
    Reading reading;
    freshDirectory(scratch);
    const uint32_t list = KXGetArchiveFileList(path.c_str());
    if (list == 0) {
        reading.why = std::string("no file list (") + KXGetLastError() + ")";
        return reading;
    }
    std::vector<std::pair<std::string, uint32_t>> listed;
    for (uint32_t i = 0, n = KXFileListGetNumberOfEntries(list); i < n; ++i) {
        listed.emplace_back(KXFileListGetFileName(list, i), KXFileListGetOriginalSize(list, i));
    }
    KXDeleteArchiveFileList(list);
    const char* guid = KXGetArchiveGUID(path.c_str());
    if (guid == nullptr) {
        reading.why = std::string("no GUID (") + KXGetLastError() + ")";
        return reading;
    }
    reading.version.guid = guid;

    const uint32_t t = KXCreateTransaction(path.c_str(), -1, 0, 0);
    bool requested = t != 0;
    for (std::size_t i = 0; requested && i < listed.size(); ++i) {
        // Targets are numbered by position in the list, so that entry names with directories need
        // no subdirectories and equal names do not overwrite each other.
        const std::string target = scratch + "/" + std::to_string(i);
        requested = KXTransactionExtractToFile(t, listed[i].first.c_str(), target.c_str()) == 1;
    }
    const bool ran = requested && KXTransactionExecute(t) == 1;
    const char* protocol = ran ? KXTransactionGetErrorProtocol(t) : nullptr;
    const std::string problems = protocol == nullptr ? "" : protocol;
    if (!ran) reading.why = std::string("extraction failed (") + KXGetLastError() + ")";
    KXDeleteTransaction(t);
    if (!ran) return reading;
    if (!problems.empty()) {
        // Execute can return 1 and still leave a protocol, which counts as unreadable here. The
        // protocol's first line is dropped, as are newlines at the end; a text without a newline
        // is kept whole, since npos + 1 is 0.
        reading.why = "extraction: " + problems.substr(problems.find('\n') + 1);
        reading.why.erase(reading.why.find_last_not_of('\n') + 1);
        return reading;
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        Entry entry{listed[i].first, ""};
        readFile(scratch + "/" + std::to_string(i), &entry.bytes);
        // Catches an extraction that came out shorter or longer than listed without the protocol
        // saying so.
        if (entry.bytes.size() != listed[i].second) {
            reading.why = entry.name + " listed with " + std::to_string(listed[i].second) +
                          " bytes, extracted " + std::to_string(entry.bytes.size());
            return reading;
        }
        reading.version.entries.push_back(std::move(entry));
    }
    reading.ok = true;
    return reading;
}

// An empty result means equal. The entries' order does not matter, since they are matched by name;
// a result may read "no a.txt, b.txt differs, extra c.txt".
std::string versionDifference(const Version& actual, const Version& expected) {
    std::vector<std::string> differences;
    if (actual.guid != expected.guid) differences.push_back("GUID " + actual.guid);
    std::map<std::string, const std::string*> have;
    for (const Entry& entry : actual.entries) have[entry.name] = &entry.bytes;
    for (const Entry& entry : expected.entries) {
        const auto found = have.find(entry.name);
        if (found == have.end()) {
            differences.push_back("no " + entry.name);
        } else {
            if (*found->second != entry.bytes) differences.push_back(entry.name + " differs");
            // Matched entries are removed, so that what remains after the loop is extra.
            have.erase(found);
        }
    }
    for (const auto& extra : have) differences.push_back("extra " + extra.first);
    std::string text;
    for (const std::string& difference : differences)
        text += (text.empty() ? "" : ", ") + difference;
    return text;
}

// Collects all problems of a run instead of stopping at the first. A problem marked as loss means
// that the archive's content is gone or wrong; Tally excuses only those within the in-place limit.
// With killed set, the record's claim of success is ignored.
Verdict checkRun(const Fixture& fixture, const Scenario& scenario, const RunRecord& record,
                 bool killed) {
    Verdict verdict;
    const Layout& layout = fixture.layout;
    const auto problem = [&](const std::string& text, bool loss = false) {
        verdict.problems.push_back({text, loss});
        if (loss) verdict.lost = true;
    };
    if (!record.requestError.empty()) {
        problem("request failed before any fault: " + record.requestError);
        return verdict;
    }
    if (record.refusedAllocation != 0) {
        problem("asked for " + std::to_string(record.refusedAllocation) + " bytes of memory");
    }
    if (record.endless) problem("no end after " + std::to_string(stepLimit) + " steps");
    const bool claimed = record.claimedSuccess && !killed;
    const std::vector<std::string> failedAdds = namesAfter(record.protocol, "Adding ");
    const std::vector<std::string> failedExtracts = namesAfter(record.protocol, "Extracting ");
    // newVersion has every requested change; expected takes into account the adds that the
    // protocol names as failed. They are the same when no add failed.
    const Version newVersion = fixture.newVersion(scenario);
    const Version expected = fixture.newVersion(scenario, failedAdds);
    const auto isAcceptable = [&](const Version& version) {
        return versionDifference(version, expected).empty() ||
               versionDifference(version, newVersion).empty() ||
               versionDifference(version, fixture.oldVersion).empty();
    };

    // The archive at its path.
    if (!fileExists(layout.archive())) {
        problem("archive missing", true);
    } else {
        // Nothing a run adds is larger than its sources.
        std::uintmax_t largest = fixture.pristine.size() + 65536;
        // A pristine archive of 10000 bytes and one source of 5000 give a limit of 80536 bytes.
        // Exceeding it is a problem but not a loss.
        for (const Add& add : scenario.adds) largest += fixture.sourceBytes(add.source).size();
        const std::uintmax_t size = std::filesystem::file_size(layout.archive());
        if (size > largest) problem("archive grew to " + std::to_string(size) + " bytes");
        const Reading reading = readArchive(layout.archive(), layout.scratch);
        if (!reading.ok) {
            problem("archive unreadable: " + reading.why, true);
        } else if (claimed && !versionDifference(reading.version, expected).empty()) {
            // After a claimed success only expected will do. Holding all adds although some were
            // reported as failed is a wrong protocol, not a false success; holding the old version
            // is a false success, but nothing is lost.
            if (versionDifference(reading.version, newVersion).empty()) {
                problem("error protocol names adds as failed that the archive holds");
            } else if (versionDifference(reading.version, fixture.oldVersion).empty()) {
                verdict.falseSuccess = true;
                problem("reported success, archive holds the old version");
            } else {
                verdict.falseSuccess = true;
                problem("reported success, archive holds neither version (" +
                            versionDifference(reading.version, expected) + ")",
                        true);
            }
        } else if (!isAcceptable(reading.version)) {
            // Without a claim of success the old version, the full new one and the one without
            // failed adds are all accepted.
            problem("archive holds neither version (" +
                        versionDifference(reading.version, expected) + ")",
                    true);
        }
    }

    // Extraction targets, when the host was told they were written.
    if (claimed) {
        for (const Fixture::Target& target : fixture.targets(scenario)) {
            if (std::find(failedExtracts.begin(), failedExtracts.end(), target.entry) !=
                failedExtracts.end()) {
                continue;
            }
            std::string bytes;
            if (!readFile(target.path, &bytes) || bytes != target.bytes) {
                verdict.falseSuccess = true;
                problem("reported success, target of " + target.entry + " wrong");
            }
        }
    }

    // Backups: those that were there stay as they were; a new one only when asked for.
    if (scenario.backups) {
        // Checked for killed and failed runs too: no outcome may touch older backups.
        for (int n = 0; n < 2; ++n) {
            std::string bytes;
            if (!readFile(layout.backup(n), &bytes) || bytes != fixture.backupBytes[n]) {
                problem("backup ." + std::to_string(n) + " changed or gone");
            }
        }
    }
    // With .0 and .1 taken, a new backup is expected as .2, otherwise as .0.
    const std::string newBackup = layout.backup(scenario.backups ? 2 : 0);
    // Backups of runs that claim no success are not judged. After a success, the old version must
    // be readable if it was to be kept; otherwise its backup may remain only if the protocol says
    // that it could not be deleted.
    if (claimed && scenario.modifies()) {
        if (scenario.keepOldVersion) {
            const Reading kept = readArchive(newBackup, layout.scratch);
            if (!kept.ok) {
                problem("kept old version " + newBackup.substr(layout.archiveDir.size() + 1) +
                        " unreadable: " + kept.why);
            } else if (!versionDifference(kept.version, fixture.oldVersion).empty()) {
                problem("kept old version differs (" +
                        versionDifference(kept.version, fixture.oldVersion) + ")");
            }
        } else if (fileExists(newBackup) &&
                   record.protocol.find(backupNotDeleted) == std::string::npos) {
            problem("backup " + newBackup.substr(layout.archiveDir.size() + 1) +
                    " left after success");
        }
    }

    // Temporary files: none, unless the last error names the one that holds the new version.
    if (!killed) {
        std::string storedAt;
        if (record.lastError.compare(0, std::strlen(storedAtPrefix), storedAtPrefix) == 0) {
            storedAt = record.lastError.substr(std::strlen(storedAtPrefix));
        }
        bool storedFound = false;
        for (const auto& item : std::filesystem::directory_iterator(layout.archiveDir)) {
            const std::string name = item.path().filename().string();
            if (!isTempName(name)) continue;
            // Compared as text, so the message has to spell the path just as the directory
            // iterator does.
            if (item.path().string() == storedAt) {
                storedFound = true;
                const Reading stored = readArchive(storedAt, layout.scratch);
                if (!stored.ok || (!versionDifference(stored.version, expected).empty() &&
                                   !versionDifference(stored.version, newVersion).empty())) {
                    problem("new version stored at " + name + " incomplete: " +
                            (stored.ok ? versionDifference(stored.version, expected) : stored.why));
                }
                continue;
            }
            ++verdict.leftoverTemps;
            problem("temporary file " + name + " left");
        }
        // Also reported if the named file exists but its name does not look like a temporary one,
        // since the loop skipped it.
        if (!storedAt.empty() && !storedFound) problem("named new version missing: " + storedAt);
    }
    return verdict;
}

// Tells whether losing the archive is excused for this fault. Only in-place adds that write to the
// archive at all can qualify; -1 means that no such write was seen.
bool withinInPlaceLimit(const Scenario& scenario, const Fault& fault,
                        const long (&beforeWatchedWrite)[KXF_CLASSES]) {
    if (!scenario.inPlaceAdd() || beforeWatchedWrite[KXF_WRITE] < 0) return false;
    const long before = beforeWatchedWrite[fault.faultClass];
    // The first data write is write number before + 1: failing it or killing before it
    // leaves the old index untouched.
    const long firstAfter = fault.faultClass == KXF_WRITE ? before + 2 : before + 1;
    // With 4 writes before the first one to the archive, that one is write 5: failing from 5 or
    // killing before 5 must keep the old version, while failing from 6, killing before 6 or
    // killing after 5 is excused. Lasting failures count only for writes and seeks, and a single
    // failed call is never excused.
    switch (fault.mode) {
        case KXF_FAIL_FROM:
            return (fault.faultClass == KXF_WRITE || fault.faultClass == KXF_LSEEK) &&
                   fault.n >= firstAfter;
        case KXF_KILL_BEFORE:
            return fault.n >= firstAfter;
        case KXF_KILL_AFTER:
            return fault.n >= before + 1;
        default:
            return false;
    }
}

long sweepStride() {
    // The environment wins over the build's default. The lower bound of 1 turns 0 or unreadable
    // text into 1; a stride of 0 would keep the sweep loops from advancing.
    if (const char* text = std::getenv("KX_RELIABILITY_STRIDE"))
        return std::max(1L, std::atol(text));
#if defined(__SANITIZE_ADDRESS__)
    return 3;
#else
    return 1;
#endif
}

std::vector<long> sweepPoints(KxfClass faultClass, long count) {
    // Reads and seeks are many and alike; every call that changes files is always visited.
    const bool alike = faultClass == KXF_READ || faultClass == KXF_LSEEK;
    const long stride = alike ? sweepStride() : 1;
    std::vector<long> points;
    // Numbers start at 1, as the shim counts. With stride 3, a count of 10 gives 1, 4, 7, 10; a
    // count of 9 gives 1, 4, 7 and then 9, because the last call is always added. A count of 0
    // gives no points.
    for (long n = 1; n <= count; n += stride) points.push_back(n);
    if (count > 0 && points.back() != count) points.push_back(count);
    return points;
}

std::string workRoot(const std::string& name) {
    // Absolute, as the shim's root directory has to be.
    return (std::filesystem::current_path() / "work" / name).string();
}

// The stream is held by reference and must outlive the tally.
Tally::Tally(std::string scenario, std::ostream& out) : scenario(std::move(scenario)), out(out) {}

void Tally::record(const std::string& label, const Verdict& verdict, long injected,
                   bool withinLimit) {
    ++runs;
    injectedFaults += injected;
    // Every lost archive is counted, but in separate totals for excused and unexcused losses.
    if (verdict.lost) ++(withinLimit ? lostWithinLimit : lost);
    if (verdict.falseSuccess) ++falseSuccesses;
    leftoverTemps += verdict.leftoverTemps;
    std::string text;
    for (const Problem& problem : verdict.problems) {
        // Only the loss itself is excused. A run within the limit that also leaves a temporary
        // file still fails, with just that text.
        if (problem.loss && withinLimit) continue;
        text += (text.empty() ? "" : "; ") + problem.text;
    }
    if (!text.empty()) fail(label, text);
}

// Adds one failing run, however many problems its text lists. Tests also call it directly for runs
// they could not judge; those are not included in runs.
void Tally::fail(const std::string& label, const std::string& text) {
    if (failing < printedFailures())
        out << "FAIL " << scenario << " " << label << ": " << text << "\n";
    ++failing;
}

void Tally::printSummary() const {
    // With 25 failing runs and a limit of 20, this line reports 5 more.
    if (failing > printedFailures()) {
        out << "FAIL " << scenario << ": " << failing - printedFailures() << " more failing runs\n";
    }
    out << "[reliability] " << scenario << ": runs " << runs << ", faults injected "
        << injectedFaults << ", archives lost " << lost << " (+" << lostWithinLimit
        << " within the documented in-place limit), failures reported as success " << falseSuccesses
        << ", leftover temp files " << leftoverTemps << ", failing runs " << failing << std::endl;
}

}  // namespace Reliability
