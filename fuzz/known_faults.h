#pragma once

#include <string>

// Open faults of the library that a harness can be told to tolerate, by name in the
// environment variable KX_FUZZ_TOLERATE, so that a long run goes on finding others. Without
// it every check is strict, and fuzz/regressions holds an input for each fault.
namespace Fuzz {

// "repacked-header": a packed file in deflated form comes back with its header stream
// deflated anew at the default level, not as it was added. True when that is the only
// difference between extracted and added and the fault is tolerated.
bool sameButRepackedHeader(const std::string& extracted, const std::string& added);

}  // namespace Fuzz
