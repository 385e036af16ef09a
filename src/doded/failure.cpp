#include "doded/failure.h"

#include <stdexcept>

#include "doded/messages.h"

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
    if (text == nullptr) throw std::invalid_argument(Messages::nullText);
    return std::string(text);
}

}  // namespace Doded
