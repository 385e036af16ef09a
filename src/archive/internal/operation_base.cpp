/*
 * Runs the subclass hooks: advance() reaches step() only once some begin() has returned normally.
 */
#include "archive/internal/operation_base.h"

#include "archive/internal/internal_errors.h"

namespace KX::Internal {

void OperationBase::start() {
    begin();
    started = true;
}

bool OperationBase::advance() {
    if (!started) throw InputError();
    return step();
}

}  // namespace KX::Internal
