#include "archive/internal/random_guid.h"

#include <ctime>
#include <random>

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
    std::uniform_int_distribution<int> byteValue(0, 255);
    std::string guid;
    guid.reserve(16);
    for (int i = 0; i < 16; ++i) guid.push_back(static_cast<char>(byteValue(guidGenerator())));
    return guid;
}

}  // namespace KX::Internal
