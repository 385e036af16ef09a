/*
 * Collects requests in queues inside Impl and answers questions about the run. The request
 * functions only queue: names are not compared with the archive here, and once impl->initialized
 * is set they throw, so the queues cannot grow during a run. The queries read the same Impl,
 * taking totals from it and details from its current operation, which may be absent or not yet
 * started.
 */
#include "archive/transaction.h"

#include <utility>

#include "archive/exception.h"
#include "archive/internal/guid_text.h"
#include "archive/internal/internal_errors.h"
#include "archive/internal/transaction_impl.h"
#include "archive/messages.h"
#include "platform/platform.h"

namespace KX {

Transaction::Transaction(const std::string& archivePath, std::int32_t compressionLevel,
                         bool rewrite, bool keepOldVersion)
    : impl(std::make_unique<Impl>()) {
    impl->archivePath = archivePath;
    impl->compressionLevel = compressionLevel;
    impl->rewrite = rewrite || keepOldVersion;
    impl->keepOldVersion = keepOldVersion;
}

Transaction::~Transaction() {
    // Called for finished and unfinished transactions alike, while Impl and its queues still
    // exist.
    impl->abandon();
}

void Transaction::setGUID(const std::string& guidText) {
    if (impl->initialized) throw OperationError(Messages::alreadyInitialized);
    try {
        // The text is parsed now, so a bad GUID fails this request rather than the run, and an
        // earlier accepted GUID stays in place.
        impl->newGuid = Internal::guidFromString(guidText);
    } catch (const Internal::InputError&) {
        throw OperationError(Messages::invalidGuid);
    }
}

void Transaction::addFile(const std::string& archivedName, IO::PredictableSource* source,
                          bool compress) {
    // The request owns the source from here on, so every way out of this call frees it
    // unless the request is queued.
    AddRequest request;
    request.source.reset(source);
    request.name = archivedName;
    request.compress = compress;
    if (impl->initialized) throw OperationError(Messages::alreadyInitialized);
    impl->addRequests.push_back(std::move(request));
}

void Transaction::extractFile(const std::string& archivedName, IO::SinkBase* sink) {
    ExtractRequest request;
    // Taken over before the check below, so that a refused request still frees the sink.
    request.sink.reset(sink);
    request.name = archivedName;
    if (impl->initialized) throw OperationError(Messages::alreadyInitialized);
    impl->extractRequests.push_back(std::move(request));
}

void Transaction::deleteFile(const std::string& archivedName) {
    if (impl->initialized) throw OperationError(Messages::alreadyInitialized);
    impl->deleteRequests.push_back(archivedName);
}

void Transaction::renameFile(const std::string& oldName, const std::string& newName) {
    if (impl->initialized) throw OperationError(Messages::alreadyInitialized);
    impl->renameRequests.push_back(RenameRequest{oldName, newName});
}

void Transaction::checkExtractTarget(const std::string& targetPath) const {
    if (impl->initialized) throw OperationError(Messages::alreadyInitialized);
    if (Platform::sameFile(Platform::hostPath(impl->archivePath), targetPath)) {
        throw OperationError(Messages::targetIsArchive + targetPath);
    }
}

bool Transaction::isFinished() const {
    return impl->finished;
}

std::uint32_t Transaction::progress() const {
    // With 300 stored and a started operation at 50 this gives 350; an operation that has not
    // started adds 0.
    return impl->progress + currentOperationProgress();
}

std::uint32_t Transaction::progressMax() const {
    return impl->progressMax;
}

const ErrorProtocol& Transaction::errorProtocol() const {
    return impl->errors;
}

std::uint32_t Transaction::currentOperationProgressMax() const {
    const auto& op = impl->currentOperation;
    // An operation can be current before it is started; it is asked for its size only after that.
    return (op && op->started) ? op->progressMax() : 0;
}

std::uint32_t Transaction::currentOperationProgress() const {
    const auto& op = impl->currentOperation;
    return (op && op->started) ? op->progress() : 0;
}

Internal::OperationType Transaction::currentOperationType() const {
    return impl->currentOperation ? impl->currentOperation->type : Internal::None;
}

const std::string& Transaction::currentFileName() const {
    // The function returns a reference, so the empty answer needs a string that outlives the call.
    static const std::string none;
    return impl->currentOperation ? impl->currentOperation->name : none;
}

}  // namespace KX
