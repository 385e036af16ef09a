// Exports for the life of a transaction: create, release, set the GUID, run, report.
#include <memory>
#include <sstream>
#include <utility>

#include "KX_DOded.h"
#include "archive/transaction.h"
#include "doded/failure.h"
#include "doded/handle_table.h"
#include "doded/messages.h"
#include "doded/state.h"

using namespace Doded;

namespace {

// Runs body on the transaction under handle, by the failure convention.
template <typename Result, typename Body>
Result onTransaction(uint32_t handle, Result failureValue, Body&& body) noexcept {
    // The lookup runs inside the guarded body, so an unknown handle sets the last-error text and
    // returns failureValue without body being run.
    return guarded<Result>(failureValue, [&] { return body(*lookUpTransaction(handle)); });
}

// A member that answers nothing: 1, or 0 on failure.
template <typename Member>
int32_t status(uint32_t handle, Member member) noexcept {
    // The member reports failure only by throwing, so a plain return counts as success.
    return onTransaction<int32_t>(handle, 0, [&](KX::Transaction& t) {
        (t.*member)();
        return 1;
    });
}

// A member that answers yes or no: 1 or 0, or -1 on failure.
template <typename Member>
int32_t answer(uint32_t handle, Member member) noexcept {
    // 0 already means no, so failure needs a third value; a host that tests only for nonzero would
    // take -1 for yes.
    return onTransaction<int32_t>(handle, -1,
                                  [&](KX::Transaction& t) { return (t.*member)() ? 1 : 0; });
}

}  // namespace

extern "C" KX_API uint32_t KX_CALL KXCreateTransaction(const char* archivePath,
                                                       int32_t compressionLevel,
                                                       unsigned char rewrite,
                                                       unsigned char keepOldVersion) {
    return guarded<uint32_t>(0, [&] {
        // The constructor touches no file, so a wrong archive path is not noticed here.
        auto transaction = std::make_shared<KX::Transaction>(
            textArgument(archivePath), compressionLevel, rewrite != 0, keepOldVersion != 0);
        // Handles start at 1, which leaves 0 free to mean failure. Numbers are reused: with 1, 2
        // and 4 taken the new transaction gets 3. If the table is full, the transaction just built
        // is destroyed again.
        return fileUnderNewHandle(transactions, std::move(transaction),
                                  Messages::tooManyTransactions);
    });
}

extern "C" KX_API uint32_t KX_CALL KXDeleteTransaction(uint32_t transaction) {
    // Erasing drops the table's share of the transaction, and the last share to go runs the
    // destructor, which abandons it. An unknown handle returns 0 and leaves the last-error text
    // unchanged.
    return static_cast<uint32_t>(transactions.erase(transaction));
}

extern "C" KX_API int32_t KX_CALL KXTransactionSetGUID(uint32_t transaction, const char* guidText) {
    return onTransaction<int32_t>(transaction, 0, [&](KX::Transaction& t) {
        t.setGUID(textArgument(guidText));
        return 1;
    });
}

extern "C" KX_API int32_t KX_CALL KXTransactionInitialize(uint32_t transaction) {
    return status(transaction, &KX::Transaction::initialize);
}

extern "C" KX_API int32_t KX_CALL KXTransactionStep(uint32_t transaction) {
    // A 1 may mark the end of a single operation; KXTransactionFinished tells whether the whole
    // transaction is done.
    return answer(transaction, &KX::Transaction::step);
}

extern "C" KX_API int32_t KX_CALL KXTransactionExecute(uint32_t transaction) {
    return status(transaction, &KX::Transaction::execute);
}

extern "C" KX_API int32_t KX_CALL KXTransactionFinished(uint32_t transaction) {
    return answer(transaction, &KX::Transaction::isFinished);
}

extern "C" KX_API uint32_t KX_CALL KXTransactionGetProgress(uint32_t transaction) {
    // A failure returns 0, which is also a valid progress.
    return onTransaction<uint32_t>(transaction, 0, [](KX::Transaction& t) { return t.progress(); });
}

extern "C" KX_API uint32_t KX_CALL KXTransactionGetProgressMax(uint32_t transaction) {
    return onTransaction<uint32_t>(transaction, 0,
                                   [](KX::Transaction& t) { return t.progressMax(); });
}

extern "C" KX_API const char* KX_CALL KXTransactionGetErrorProtocol(uint32_t transaction) {
    return onTransaction<const char*>(transaction, nullptr, [](KX::Transaction& t) {
        std::ostringstream text;
        text << t.errorProtocol();
        // Either the whole new text or, on failure, the old one stays.
        errorProtocolText = text.str();
        // The buffer is shared by all transactions, so the next call for any of them may overwrite
        // this text.
        return errorProtocolText.c_str();
    });
}
