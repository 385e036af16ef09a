#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "doded/failure.h"
#include "doded/messages.h"
#include "doded/state.h"

// The handle rule and the lookups, the same for both tables.
namespace Doded {

constexpr Handle fullTable = 0xFFFFFFFFu;

// The smallest number from 1 that the table does not hold, or fullTable when every number
// below 0xFFFFFFFF is taken. The keys are ordered, so the first gap is the answer.
template <typename Value>
Handle smallestFreeHandle(const std::map<Handle, Value>& table) {
    Handle candidate = 1;
    for (const auto& entry : table) {
        if (entry.first != candidate) break;
        if (++candidate == fullTable) break;
    }
    return candidate;
}

// Files value under the smallest free handle and returns it; a full table fails the call
// with fullText and the value is dropped.
template <typename Value>
Handle fileUnderNewHandle(std::map<Handle, Value>& table, Value value, const char* fullText) {
    const Handle handle = smallestFreeHandle(table);
    if (handle == fullTable) throw CallFailure(fullText);
    table.emplace(handle, std::move(value));
    return handle;
}

// The value filed under handle; a handle that names nothing fails the call with
// missingText.
template <typename Value>
Value& lookUp(std::map<Handle, Value>& table, Handle handle, const char* missingText) {
    const auto found = table.find(handle);
    if (found == table.end()) throw CallFailure(missingText);
    return found->second;
}

inline std::shared_ptr<KX::Transaction>& lookUpTransaction(Handle handle) {
    return lookUp(transactions, handle, Messages::noSuchTransaction);
}

inline KX::FileList& lookUpFileList(Handle handle) {
    return lookUp(fileLists, handle, Messages::noSuchFileList);
}

}  // namespace Doded
