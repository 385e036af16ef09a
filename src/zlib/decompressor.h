#pragma once

#include <memory>

#include "io/sink_base.h"
#include "io/source_base.h"
#include "zlib/pump.h"

namespace Zlib {

// Pumps a zlib stream from a source through inflate into a sink, one bounded piece per
// step. Bytes after the end of the stream are left alone; a source that ends before the
// stream does is an error.
class Decompressor : public Pump {
  public:
    Decompressor(IO::SourceBase* source, IO::SinkBase* sink);
    // The pump owns the ends; a failed construction leaves them with the caller.
    Decompressor(std::unique_ptr<IO::SourceBase>&& source, std::unique_ptr<IO::SinkBase>&& sink);
    ~Decompressor() override;

  private:
    void sourceEnded() override;
    int process(bool ended) override;
};

}  // namespace Zlib
