#pragma once

#include <exception>
#include <string>
#include <utility>

namespace Zlib {

// A failure of zlib, or input that ended before its stream did; what() is the message.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

}  // namespace Zlib
