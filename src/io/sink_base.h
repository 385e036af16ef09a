#pragma once

#include <cstdint>

namespace IO {

// Somewhere bytes can be written to. A count of 0 is always accepted.
class SinkBase {
  public:
    virtual void write(const unsigned char* buffer, std::uint32_t count) = 0;
    virtual ~SinkBase() = default;
};

}  // namespace IO
