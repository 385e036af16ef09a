#pragma once

#include <memory>

#include "io/sink_base.h"
#include "io/source_base.h"
#include "zlib/pump.h"

namespace Zlib {

// Pumps bytes from a source through deflate into a sink, one bounded piece per step.
class Compressor : public Pump {
  public:
    Compressor(IO::SourceBase* source, IO::SinkBase* sink, int level);
    // The pump owns the ends; a failed construction leaves them with the caller.
    Compressor(std::unique_ptr<IO::SourceBase>&& source, std::unique_ptr<IO::SinkBase>&& sink,
               int level);
    ~Compressor() override;

  private:
    int process(bool ended) override;
};

}  // namespace Zlib
