#pragma once

#include <cstdint>

namespace IO {

// Somewhere bytes can be written to. A count of 0 is always accepted.
class SinkBase {
  public:
    virtual void write(const unsigned char* buffer, std::uint32_t count) = 0;
    virtual ~SinkBase() = default;
    // Called once the last byte is written: a sink that holds a file closes it here, and
    // throws when the close fails, so that data lost at the last moment is not a success.
    virtual void close() {}
};

}  // namespace IO
