#pragma once

#include <functional>
#include <string>

#include "io/file_error.h"

namespace TestSupport {

// The message of the IO::FileError that action raises, or a marker when it raises none.
inline std::string fileErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const IO::FileError& error) {
        return error.what();
    }
    return "<no FileError>";
}

}  // namespace TestSupport
