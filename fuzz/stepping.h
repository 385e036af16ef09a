#pragma once

#include <cstdint>

namespace Fuzz {

// No transaction of a harness needs more steps than this: inputs are small and a step moves
// up to 128 KiB. A transaction that takes more is stuck.
constexpr int maxSteps = 10000;

enum class Outcome { Finished, StepFailed };

// Steps the transaction as a host does, until it is finished or a step fails; a failed step
// is tried again up to retries times, as a host might. Checks what every step promises: a
// result of -1, 0 or 1, progress within the announced maximum, at most maxSteps calls.
Outcome runSteps(std::uint32_t transaction, int retries = 0);

// The same through KXTransactionExecute, which the engine bounds itself (a hang is caught by
// libFuzzer's time limit); Finished when it returns 1.
Outcome runExecute(std::uint32_t transaction);

}  // namespace Fuzz
