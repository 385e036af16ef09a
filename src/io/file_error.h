#pragma once

#include <exception>
#include <string>
#include <utility>

namespace IO {

// A file source or sink could not open or write its file.
class FileError : public std::exception {
  public:
    explicit FileError(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }

  private:
    std::string message;
};

}  // namespace IO
