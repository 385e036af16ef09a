#include "archive/internal/random_guid.h"

#include <ctime>
#include <random>
#include <stdexcept>

#include "archive/exception.h"
#include "archive/messages.h"

namespace KX::Internal {

namespace {

// Seeded once per process. The clock alone would give two processes started in the same
// second the same GUIDs, so the system's entropy source is mixed in.
std::mt19937& guidGenerator() {
    static std::mt19937 generator = [] {
        std::random_device entropy;
        std::seed_seq seed{entropy(), entropy(), entropy(), entropy(),
                           static_cast<unsigned>(std::time(nullptr))};
        return std::mt19937(seed);
    }();
    return generator;
}

}  // namespace

std::string makeRandomGuid() {
    std::mt19937* generator = nullptr;
    try {
        generator = &guidGenerator();
    } catch (const std::runtime_error&) {
        // The entropy source is missing or cannot be read; it is asked again next time.
        throw OperationError(Messages::noRandomSource);
    }
    std::uniform_int_distribution<int> byteValue(0, 255);
    std::string guid;
    guid.reserve(16);
    for (int i = 0; i < 16; ++i) guid.push_back(static_cast<char>(byteValue(*generator)));
    return guid;
}

}  // namespace KX::Internal
