#pragma once

#include <string>
#include <utility>

namespace Zlib {

// A failure of zlib or input that ended early. Deliberately not a std::exception: the
// engine converts it where it matters and the running transaction contains it.
class Exception {
  public:
    explicit Exception(std::string message) : message(std::move(message)) {}

    std::string message;
};

}  // namespace Zlib
