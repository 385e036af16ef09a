#pragma once

#include <cstdint>
#include <ostream>

#include "io/sink_base.h"

namespace IO {

// An output stream, at its current position, as a sink. The stream is not owned and its
// state is left for its owner to examine.
class StreamSink : public SinkBase {
  public:
    explicit StreamSink(std::ostream* stream) : stream(stream) {}

    void write(const unsigned char* buffer, std::uint32_t count) override {
        stream->write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(count));
    }

  private:
    std::ostream* stream;
};

}  // namespace IO
