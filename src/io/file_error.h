#pragma once

#include <stdexcept>

namespace IO {

// A file source or sink could not open, read or write its file; what() is the message.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace IO
