// Running a transaction step by step, and committing what it wrote.
//
// What lies on disk if the process stops at any moment:
// - In place, the adds write over the old index, so until the new index is written the file
//   has none. A failure that keeps an operation from completing, and a transaction destroyed
//   before it finished (a host's cancel, the library's unload), write the old index back
//   (OldIndex), so the archive keeps at least its old entries. A kill in that window loses
//   the index: the format has no place for a second one.
// - A rewrite writes a complete new version into the temporary file and touches the archive
//   only in the swap: the old version gets a second name (the backup), the new one replaces
//   the archive's name in one rename. The archive's name holds the old or the new version at
//   every moment; a transaction destroyed before the swap removes its temporary file.
//
// The state a step works from (Transaction::Impl):
// - initialized: set once, first thing in initialize(); requests are refused from then on.
// - modified: a new version is written; without it only extractions run and nothing is
//   committed. rewrite: the new version goes to the temporary file (tempPath), else into the
//   archive itself (inPlace()). prepare() settles both before it opens a stream.
// - currentOperation: what the next step advances, taken from the front of operations; its
//   started flag says whether begin() ran in the current attempt. operationStart: where its
//   writing first began, and where every retry begins again. resumeAt: where the next writing
//   operation begins after a failed one was dropped.
// - archiveOverwritten: in place, a writing operation has started, so the old index may be
//   gone from the file; a failure that the operation must retry writes it back.
// - brokenReason: that write-back found room only at the old place, over the added data; the
//   version cannot be completed, and every step throws it.
// - finished: the queue ran empty and the commit was tried; commitFailure holds the commit's
//   failure, and every step throws it.
// Invariants:
// - finished implies no currentOperation and an empty queue; initialized without finished
//   and without a currentOperation means preparation failed, and every step says so.
// - commitFailure implies finished; brokenReason implies archiveOverwritten, which implies
//   inPlace().
// - Between steps, operationStart is -1 or the position of the current operation's first
//   write, and at most one of operationStart and resumeAt is known.
// - A rewrite never writes the archive before the swap; without modified nothing writes it.
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "archive/exception.h"
#include "archive/internal/transaction_impl.h"
#include "archive/messages.h"
#include "platform/platform.h"

namespace KX {

namespace {

// Closes a stream that was only read: nothing of it can be lost.
void closeQuietly(std::fstream& stream) noexcept {
    try {
        stream.close();
    } catch (...) {
    }
    stream.clear();
}

// The first of the names archive.0 to archive.999 that nothing is under, or the last one when
// all are taken (the swap then fails, as it never replaces a backup); empty when the names
// are no valid paths.
std::string backupPath(const std::string& archive) {
    std::string backup;
    for (int n = 0; n < 1000; ++n) {
        backup = archive + "." + std::to_string(n);
        if (!Platform::followsNativeRule(backup)) return std::string();
        if (Platform::pathIsFree(backup)) break;
    }
    return backup;
}

}  // namespace

void Transaction::initialize() {
    if (impl->initialized) throw OperationError(Messages::alreadyInitialized);
    impl->initialized = true;
    impl->finished = false;
    impl->prepare();
    impl->nextOperation();
}

bool Transaction::step() {
    if (impl->finished) {
        if (!impl->commitFailure.empty()) throw OperationError(impl->commitFailure);
        return true;
    }
    if (!impl->initialized) throw OperationError(Messages::notInitialized);
    return impl->step();
}

void Transaction::execute() {
    initialize();
    while (!(step() && impl->finished)) {
    }
}

bool Transaction::Impl::step() {
    if (!brokenReason.empty()) throw OperationError(brokenReason);
    // Initialized but without a current operation: preparation failed.
    if (!currentOperation) throw OperationError(Messages::initializationFailed);
    std::shared_ptr<Internal::OperationBase> op = currentOperation;
    bool done = false;
    bool placed = op->started;
    try {
        if (!op->started) startCurrentOperation(placed);
        done = op->advance();
        if (done) progress += op->progressMax();
    } catch (...) {
        if (operationStart < 0) operationStart = op->writeStart();
        errors.push_back({op->type, op->name, Messages::operationRaised});
        // An operation that could not even be put in its place has not run: it is tried
        // again, however it would have recovered.
        if (!placed || !dropAfterFailure()) {
            // The next step starts the operation afresh from where it first began; in place,
            // the archive is readable with its old entries meanwhile.
            op->started = false;
            // A header that failed half-way goes back too; one that was written stays, so
            // that the retry completes the new version.
            if (inPlace() && archiveOverwritten) restoreOldVersion(op->type == Internal::FileHead);
            throw OperationError(Messages::operationBlew(op->name, op->type));
        }
        if (operationStart >= 0) resumeAt = operationStart;
        done = true;
    }
    if (done) {
        // The ended operation goes first, and with it its source or sink (a target file is
        // closed), before the next one starts or the commit runs. A failure of the commit is
        // the step's failure, unrecorded, and every later step's.
        op.reset();
        try {
            nextOperation();
        } catch (const std::exception& e) {
            commitFailure = e.what();
            throw;
        }
    }
    return done;
}

void Transaction::Impl::startCurrentOperation(bool& placed) {
    Internal::OperationBase& op = *currentOperation;
    // A contained failure of an earlier operation, or a failed attempt at this one, may have
    // left a stream failed; an operation starts from good streams, and one that writes at
    // the position where it first began, or where a dropped one began.
    archiveStream.clear();
    outputStream.clear();
    if (op.writesArchive()) {
        const std::int64_t place = operationStart >= 0 ? operationStart : resumeAt;
        if (place >= 0) writeStream()->seekp(place);
        resumeAt = -1;
        if (inPlace()) archiveOverwritten = true;
    }
    placed = true;
    op.start();
    if (operationStart < 0) operationStart = op.writeStart();
    if (archiveStream.eof()) archiveStream.clear();
}

bool Transaction::Impl::dropAfterFailure() {
    try {
        return currentOperation->recover();
    } catch (...) {
        // It could not put things back as they were: it is tried again instead.
        return false;
    }
}

void Transaction::Impl::nextOperation() {
    operationStart = -1;
    if (operations.empty()) {
        currentOperation.reset();
        finished = true;
        finish();
        return;
    }
    currentOperation = std::move(operations.front());
    operations.pop_front();
}

std::int64_t Transaction::Impl::addedDataEnd() const {
    std::int64_t end = oldIndex.offset();
    for (std::size_t i = oldEntryCount; i < newEntries.size(); ++i) {
        const std::int64_t entryEnd =
            static_cast<std::int64_t>(newEntries[i].offset) + newEntries[i].archivedSize;
        if (entryEnd > end) end = entryEnd;
    }
    return end;
}

void Transaction::Impl::restoreOldVersion(bool header) {
    const auto restored = oldIndex.restoreIndex(archiveStream, addedDataEnd());
    if (restored == Internal::OldIndex::Restored::WithoutAdds) {
        // Nothing of the new version can be completed any more: all of the old one back.
        oldIndex.restoreHeader(archiveStream);
        brokenReason = std::string(Messages::archiveNotWritten) + Messages::oldEntriesOnly;
    } else if (header) {
        oldIndex.restoreHeader(archiveStream);
    }
}

void Transaction::Impl::abandon() noexcept {
    if (finished) return;
    try {
        if (inPlace() && archiveOverwritten && brokenReason.empty()) {
            if (oldIndex.restoreIndex(archiveStream, addedDataEnd()) !=
                Internal::OldIndex::Restored::No) {
                oldIndex.restoreHeader(archiveStream);
                closeQuietly(archiveStream);
                Platform::syncFile(Platform::hostPath(archivePath));
            }
        }
    } catch (...) {
    }
    if (tempPath.empty()) return;
    closeQuietly(outputStream);
    try {
        Platform::removeFile(Platform::hostPath(tempPath));
    } catch (...) {
    }
}

void Transaction::Impl::finish() {
    if (inPlace()) {
        commitInPlace();
    } else {
        closeQuietly(archiveStream);
        if (modified) commitRewrite();
    }
}

void Transaction::Impl::commitInPlace() {
    // The new index is in the file; it is not finished before it is on the device.
    try {
        archiveStream.close();
        Platform::syncFile(Platform::hostPath(archivePath));
    } catch (...) {
        archiveStream.clear();
        throw OperationError(Messages::archiveNotWritten);
    }
}

void Transaction::Impl::commitRewrite() {
    // The names the streams were opened under (on POSIX a '\' is part of a name), and
    // through a link the file it leads to.
    const std::string& archive = commitPath;
    const std::string temp = Platform::hostPath(tempPath);

    // Only a complete new version on the device may take the archive's place.
    try {
        outputStream.close();
        Platform::syncFile(temp);
    } catch (...) {
        outputStream.clear();
        try {
            Platform::removeFile(temp);
        } catch (const std::filesystem::filesystem_error&) {
        }
        throw OperationError(Messages::archiveNotWritten);
    }

    const std::string notReplaced = Messages::notReplaced + tempPath;
    const std::string backup = backupPath(archive);
    if (backup.empty()) throw OperationError(notReplaced);
    try {
        // The new version must not be readable by more people than the old one was.
        Platform::copyPermissions(archive, temp);
        // The archive's name holds a version at every moment; the backup is never replaced.
        Platform::replaceKeepingBackup(archive, temp, backup);
    } catch (const std::filesystem::filesystem_error&) {
        throw OperationError(notReplaced);
    }

    // The swap must be on the device before the only other copy of the old version goes.
    try {
        Platform::syncDirectory(Platform::directoryOf(archive));
    } catch (const std::filesystem::filesystem_error&) {
        throw OperationError(Messages::archiveNotWritten);
    }
    if (keepOldVersion) return;
    try {
        Platform::removeFile(backup);
    } catch (const std::filesystem::filesystem_error&) {
        errors.push_back(
            {Internal::None, Platform::nativeForm(backup), Messages::oldVersionNotDeleted});
    }
}

}  // namespace KX
