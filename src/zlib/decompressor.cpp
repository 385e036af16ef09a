#include "zlib/decompressor.h"

#include <zlib.h>

#include <utility>

#include "zlib/exception.h"
#include "zlib/messages.h"

namespace Zlib {

Decompressor::Decompressor(IO::SourceBase* source, IO::SinkBase* sink) : Pump(source, sink) {
    if (inflateInit(&stream()) != Z_OK) fail();
}

Decompressor::Decompressor(std::unique_ptr<IO::SourceBase>&& source,
                           std::unique_ptr<IO::SinkBase>&& sink)
    : Decompressor(source.get(), sink.get()) {
    adopt(std::move(source), std::move(sink));
}

Decompressor::~Decompressor() {
    inflateEnd(&stream());
}

// Before anything of the step reaches the sink: the stream was cut short.
void Decompressor::sourceEnded() {
    throw Exception(Messages::endOfInput);
}

int Decompressor::process(bool) {
    return inflate(&stream(), Z_SYNC_FLUSH);
}

}  // namespace Zlib
