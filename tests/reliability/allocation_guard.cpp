// Replaces the global allocation functions in the test executable (the library and
// libstdc++ bind to them as they bind to the shim's file calls). These archives are small:
// a request beyond a gigabyte means a size went wrong, as when a failed tell is taken for a
// position. Refusing it keeps side-by-side sweeps from exhausting memory and lets the run
// that asked report it. Delete is replaced too, so that under ASan both ends are malloc's.
#include <atomic>
#include <cstdlib>
#include <new>

#include "run.h"

namespace {

constexpr std::size_t largestAllowed = std::size_t(1) << 30;
std::atomic<std::size_t> largestRefused{0};

}  // namespace

// Called by every form of new (replaced_allocation.cpp).
void* testAllocate(std::size_t size) noexcept {
    if (size > largestAllowed) {
        std::size_t seen = largestRefused.load();
        while (size > seen && !largestRefused.compare_exchange_weak(seen, size)) {
        }
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

namespace Reliability {

std::size_t takeRefusedAllocation() {
    return largestRefused.exchange(0);
}

}  // namespace Reliability
