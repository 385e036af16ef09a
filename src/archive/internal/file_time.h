#pragma once

#include <cstdint>
#include <ctime>

namespace KX::Internal {

// The write time stored in a new file index: 100-nanosecond units since 1601-01-01 UTC,
// a whole number of seconds (a Windows file time, truncated to the second).
std::uint64_t currentFileTime();

// The same for a given clock value.
std::uint64_t fileTimeOf(std::time_t clock);

}  // namespace KX::Internal
