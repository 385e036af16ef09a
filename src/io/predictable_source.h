#pragma once

#include <cstdint>

#include "io/source_base.h"

namespace IO {

// A source whose length is known up front and that can be wound back to its start.
class PredictableSource : public SourceBase {
  public:
    virtual std::uint32_t size() const = 0;
    virtual std::uint32_t remaining() const = 0;
    virtual void rewind() = 0;
    // Advances by min(count, remaining()) without copying.
    virtual void skip(std::uint32_t count) = 0;
    // Copies min(count, remaining()) bytes without advancing; returns the number copied.
    virtual std::uint32_t peek(unsigned char* buffer, std::uint32_t count) = 0;
};

}  // namespace IO
