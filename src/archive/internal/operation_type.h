#pragma once

#include <cstdint>

namespace KX::Internal {

// The kind of a unit of transaction work; also types the error-protocol records.
enum OperationType : std::uint16_t {
    None = 0,
    Add = 1,
    Copy = 2,
    Delete = 3,
    Extract = 4,
    FileHead = 5,
    FileIndex = 6,
    Rename = 7,
};

}  // namespace KX::Internal
