/*
 * Drives a transaction to its end through the C interface and checks the results, progress and
 * error texts on the way. runSteps initializes and steps it itself, while runExecute leaves both
 * to the library, so either needs a transaction not yet initialized. A reported failure becomes
 * StepFailed; a broken promise goes to check or fail.
 */
#include "stepping.h"

#include <string>

#include "KX_DOded.h"
#include "scratch.h"

namespace Fuzz {

namespace {

void checkFailureText(const char* call) {
    const char* text = KXGetLastError();
    check(text != nullptr && *text != '\0', std::string(call) + " failed without a text");
}

}  // namespace

Outcome runSteps(std::uint32_t transaction, int retries) {
    if (KXTransactionInitialize(transaction) != 1) {
        checkFailureText("KXTransactionInitialize");
        return Outcome::StepFailed;
    }
    for (int steps = 0;; ++steps) {
        if (steps == maxSteps) fail("no end after " + std::to_string(maxSteps) + " steps");
        const int32_t result = KXTransactionStep(transaction);
        check(result >= -1 && result <= 1, "KXTransactionStep gave " + std::to_string(result));
        check(KXTransactionGetProgress(transaction) <= KXTransactionGetProgressMax(transaction),
              "progress beyond its maximum");
        if (result == -1) {
            checkFailureText("KXTransactionStep");
            // The retries are shared by the whole transaction: with retries 2, the third failed
            // step returns StepFailed, however many steps succeeded in between. Failed steps count
            // towards maxSteps too.
            if (retries-- == 0) return Outcome::StepFailed;
            continue;
        }
        const int32_t finished = KXTransactionFinished(transaction);
        check(finished == 0 || finished == 1, "KXTransactionFinished failed on a live handle");
        if (finished == 1) {
            check(result == 1, "a step that finished the transaction gave 0");
            return Outcome::Finished;
        }
    }
}

Outcome runExecute(std::uint32_t transaction) {
    if (KXTransactionExecute(transaction) == 1) {
        check(KXTransactionFinished(transaction) == 1, "executed but not finished");
        return Outcome::Finished;
    }
    checkFailureText("KXTransactionExecute");
    return Outcome::StepFailed;
}

}  // namespace Fuzz
