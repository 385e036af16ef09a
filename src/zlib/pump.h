#pragma once

#include <cstdint>
#include <memory>

#include "io/sink_base.h"
#include "io/source_base.h"

// zlib's stream record, named by its tag so that this header need not include <zlib.h>.
struct z_stream_s;

namespace Zlib {

// What the compressor and the decompressor share: the ends, the zlib stream with its two
// 128 KiB buffers (on the heap), the totals and the loop. One step is one bounded piece of
// work: at most one read of a buffer, one write of a full buffer and one zlib call, and at
// the stream's end one more write of the rest.
class Pump {
  public:
    virtual ~Pump();
    Pump(const Pump&) = delete;
    Pump& operator=(const Pump&) = delete;

    // True once the stream has ended and all of it is in the sink; true ever after.
    bool step();
    void run();
    std::uint32_t totalIn() const;
    std::uint32_t totalOut() const;

  protected:
    // The ends are borrowed and must outlive the pump.
    Pump(IO::SourceBase* source, IO::SinkBase* sink);

    // Gives the ends to the pump, which deletes the source first, then the sink. Called once
    // the derived pump's zlib stream is set up, so that a failed construction takes neither.
    void adopt(std::unique_ptr<IO::SourceBase>&& source, std::unique_ptr<IO::SinkBase>&& sink);

    z_stream_s& stream();
    // Throws Exception with zlib's message for the stream (empty when it gives none).
    [[noreturn]] void fail();

  private:
    struct State;

    // The source has nothing more to give (it may be asked again in a later step).
    virtual void sourceEnded() {}
    // The one zlib call of a step; ended when this step's read found the source used up.
    virtual int process(bool ended) = 0;

    std::unique_ptr<State> state;
    IO::SourceBase* source;
    IO::SinkBase* sink;
    // Destroyed in reverse order: the source goes first.
    std::unique_ptr<IO::SinkBase> ownedSink;
    std::unique_ptr<IO::SourceBase> ownedSource;
    bool finished = false;
};

}  // namespace Zlib
