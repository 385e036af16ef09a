#pragma once

#include <zlib.h>

#include <cstdint>

#include "io/sink_base.h"
#include "io/source_base.h"
#include "zlib/pump_step.h"

namespace Zlib {

// Pumps bytes from a source through deflate into a sink, one bounded piece per step: at
// most one read of 128 KiB, one write and one deflate call. Large (both buffers are inside),
// so keep it on the heap.
class Compressor {
  public:
    // With owns true the pump deletes source and sink when it is destroyed; a failed
    // construction takes neither.
    Compressor(IO::SourceBase* source, IO::SinkBase* sink, int level, bool owns);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // True once the stream has ended and all of it is in the sink.
    bool step();
    void run();
    std::uint32_t totalIn() const { return static_cast<std::uint32_t>(zstream.total_in); }
    std::uint32_t totalOut() const { return static_cast<std::uint32_t>(zstream.total_out); }

  private:
    IO::SourceBase* source;
    IO::SinkBase* sink;
    bool owns;
    z_stream zstream{};
    unsigned char inBuffer[Internal::blockSize];
    unsigned char outBuffer[Internal::blockSize];
    bool finished = false;
};

}  // namespace Zlib
