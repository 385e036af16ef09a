#pragma once

#include <zlib.h>

#include <cstdint>

#include "io/sink_base.h"
#include "io/source_base.h"
#include "zlib/pump_step.h"

namespace Zlib {

// Pumps a zlib stream from a source through inflate into a sink, one bounded piece per
// step. Bytes after the end of the stream are left alone; a source that ends before the
// stream does is an error. Large (both buffers are inside), so keep it on the heap.
class Decompressor {
  public:
    Decompressor(IO::SourceBase* source, IO::SinkBase* sink, bool owns);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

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
