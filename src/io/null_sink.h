#pragma once

#include <cstdint>

#include "io/sink_base.h"

namespace IO {

// Accepts any bytes and keeps none.
class NullSink : public SinkBase {
  public:
    void write(const unsigned char*, std::uint32_t) override {}
};

}  // namespace IO
