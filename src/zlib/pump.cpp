/*
 * Moves bytes from a source through one zlib stream into a sink, using two fixed buffers kept in
 * one heap block. step() refills the input once zlib has used it up, empties a full output buffer,
 * then makes the single zlib call through process(), which the derived class supplies. run()
 * repeats step() until the stream ends. The derived constructor must set up the zlib stream before
 * the first step.
 */
#include "zlib/pump.h"

#include <zlib.h>

#include <utility>

#include "zlib/exception.h"

namespace Zlib {

namespace {

constexpr std::uint32_t bufferSize = 131072;

}  // namespace

struct Pump::State {
    z_stream zstream{};
    unsigned char in[bufferSize];
    unsigned char out[bufferSize];
};

// new State, not make_unique: the buffers need no zeros, and a pump is made for every file.
Pump::Pump(IO::SourceBase* source, IO::SinkBase* sink)
    : state(new State), source(source), sink(sink) {
    z_stream& z = state->zstream;
    z.next_in = nullptr;
    z.avail_in = 0;
    z.next_out = state->out;
    z.avail_out = bufferSize;
    z.zalloc = Z_NULL;
    z.zfree = Z_NULL;
    z.opaque = Z_NULL;
}

Pump::~Pump() = default;

void Pump::adopt(std::unique_ptr<IO::SourceBase>&& source, std::unique_ptr<IO::SinkBase>&& sink) {
    ownedSource = std::move(source);
    ownedSink = std::move(sink);
}

z_stream_s& Pump::stream() {
    return state->zstream;
}

void Pump::fail() {
    throw Exception(state->zstream.msg != nullptr ? state->zstream.msg : "");
}

bool Pump::step() {
    if (finished) return true;
    z_stream& z = state->zstream;
    bool ended = false;
    if (z.avail_in == 0) {
        // zlib may leave input unread after a call, so the buffer is overwritten only when
        // avail_in is 0.
        const std::uint32_t k = source->read(state->in, bufferSize);
        ended = k == 0;
        if (ended) sourceEnded();
        z.next_in = state->in;
        z.avail_in = k;
    }
    // A full output buffer goes to the sink before zlib is given more room.
    if (z.avail_out == 0) {
        sink->write(state->out, bufferSize);
        z.next_out = state->out;
        z.avail_out = bufferSize;
    }
    const int result = process(ended);
    if (result == Z_STREAM_END) {
        finished = true;
        // The last piece may be partial: with avail_out at 131000, 72 bytes go out.
        sink->write(state->out, bufferSize - z.avail_out);
        return true;
    }
    if (result != Z_OK) fail();
    return false;
}

void Pump::run() {
    while (!step()) {
    }
}

std::uint32_t Pump::totalIn() const {
    return static_cast<std::uint32_t>(state->zstream.total_in);
}

std::uint32_t Pump::totalOut() const {
    return static_cast<std::uint32_t>(state->zstream.total_out);
}

}  // namespace Zlib
