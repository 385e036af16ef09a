#pragma once

#include <exception>
#include <string>
#include <utility>

#include "doded/messages.h"
#include "doded/state.h"
#include "zlib/exception.h"

namespace Doded {

// A call that fails with a fixed text of the interface's own (a handle that names nothing,
// a full table). It takes the same road as every other failure.
class CallFailure : public std::exception {
  public:
    explicit CallFailure(const char* text) : text(text) {}
    const char* what() const noexcept override { return text; }

  private:
    const char* text;
};

void setLastError(const char* text) noexcept;

// Runs the body of a guarded export. Whatever escapes it becomes the last-error text (the
// description of a standard exception, otherwise "Unknown error.") and the failure value
// is returned; nothing is ever thrown to the host, and success leaves lastError alone.
template <typename Result, typename Body>
Result guarded(Result failureValue, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const Zlib::Exception&) {
        // Only zlib out of memory while the index reader rebuilds a packed-file header gets
        // here (file lists, initialization); hosts have always been told of it without a text.
        setLastError(Messages::unknownError);
    } catch (const std::exception& e) {
        setLastError(e.what());
    } catch (...) {
        setLastError(Messages::unknownError);
    }
    return failureValue;
}

// A text argument from the host. A null pointer is refused rather than handed to
// std::string, for which it is undefined.
std::string textArgument(const char* text);

}  // namespace Doded
