#pragma once

#include <cstdint>
#include <istream>

#include "io/source_base.h"

namespace IO {

// An input stream, from its current position, as a source of at most `limit` bytes
// (0: no limit). The stream is not owned.
class StreamSource : public SourceBase {
  public:
    StreamSource(std::istream* stream, std::uint32_t limit) : stream(stream), limit(limit) {}

    std::uint32_t read(unsigned char* buffer, std::uint32_t count) override;

  private:
    std::istream* stream;
    std::uint32_t limit;
    std::uint32_t count = 0;
};

}  // namespace IO
