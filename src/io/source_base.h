#pragma once

#include <cstdint>

namespace IO {

// A stream of bytes that can only be read forward.
class SourceBase {
  public:
    // Copies up to count bytes into buffer and returns how many were copied; 0 means the
    // source is used up.
    virtual std::uint32_t read(unsigned char* buffer, std::uint32_t count) = 0;
    virtual ~SourceBase() = default;
};

}  // namespace IO
