#include "doded/failure.h"

#include <stdexcept>

namespace Doded {

void setLastError(const char* text) noexcept {
    try {
        lastError = text;
    } catch (...) {
        // Out of memory for the text itself: an empty text still tells the host nothing
        // went right, and clear() cannot fail.
        lastError.clear();
    }
}

std::string textArgument(const char* text) {
    if (text == nullptr) throw std::invalid_argument("Null pointer passed as a text argument.");
    return std::string(text);
}

}  // namespace Doded
