// Running a transaction step by step, and committing what it wrote.
#include <filesystem>
#include <string>

#include "archive/exception.h"
#include "archive/internal/transaction_impl.h"
#include "platform/platform.h"

namespace KX {

void Transaction::initialize() {
    if (impl->initialized) throw OperationError("Transaction already initialized.");
    impl->initialized = true;
    impl->finished = false;
    impl->prepare();
    impl->nextOperation();
}

bool Transaction::step() {
    if (impl->finished) return true;
    if (!impl->initialized) throw OperationError("Transaction hasn't been initialized.");
    return impl->step();
}

void Transaction::execute() {
    initialize();
    while (!(step() && impl->finished)) {
    }
}

bool Transaction::Impl::step() {
    // Initialized but without a current operation: preparation failed.
    if (!currentOperation) throw OperationError("Transaction initialization failed.");
    std::shared_ptr<Internal::OperationBase> op = currentOperation;
    bool done = false;
    try {
        if (!op->started) {
            // A contained failure of an earlier operation, or of this one's own begin(), may
            // have left the archive stream failed; an operation starts from a good stream.
            // One that has started keeps what it left, so a copy past the end fails again.
            archiveStream.clear();
            op->start();
            if (archiveStream.eof()) archiveStream.clear();
        }
        done = op->advance();
        if (done) progress += op->progressMax();
    } catch (...) {
        errors.push_back({op->type, op->name, "Exception was raised when running operation."});
        if (!op->recover()) {
            throw OperationError("Operating on " + op->name + " (" + std::to_string(op->type) +
                                 ") blew. Sorry.");
        }
        done = true;
    }
    if (done) {
        // The ended operation goes first, and with it its source or sink (a target file is
        // closed), before the next one starts or the commit runs. A failure of the commit is
        // the step's failure, unrecorded.
        op.reset();
        nextOperation();
    }
    return done;
}

void Transaction::Impl::nextOperation() {
    if (operations.empty()) {
        currentOperation.reset();
        finished = true;
        finish();
        return;
    }
    currentOperation = std::move(operations.front());
    operations.pop_front();
}

void Transaction::Impl::finish() {
    archiveStream.close();
    if (!(modified && rewrite)) return;
    outputStream.close();

    // The names the streams were opened under: on POSIX a '\' is part of a name.
    const std::string archive = Platform::hostPath(archivePath);
    const std::string temp = Platform::hostPath(tempPath);
    std::string backup;
    for (int n = 0; n < 1000; ++n) {
        backup = archive + "." + std::to_string(n);
        if (!Platform::followsNativeRule(backup)) {
            throw std::filesystem::filesystem_error(
                "Invalid backup path", backup, std::make_error_code(std::errc::invalid_argument));
        }
        if (Platform::pathIsFree(backup)) break;
    }

    try {
        // The new version must not be readable by more people than the old one was.
        Platform::copyPermissions(archive, temp);
        // Neither rename ever replaces: an existing backup or archive is never overwritten.
        Platform::renameNoReplace(archive, backup);
        Platform::renameNoReplace(temp, archive);
    } catch (const std::filesystem::filesystem_error&) {
        throw OperationError(
            "Could not replace old archive version with the new one. The new archive version "
            "is stored at " +
            tempPath);
    }

    if (keepOldVersion) return;
    try {
        Platform::removeFile(backup);
    } catch (const std::filesystem::filesystem_error&) {
        errors.push_back({Internal::None, Platform::nativeForm(backup),
                          "Could not delete old archive version."});
    }
}

}  // namespace KX
