#include "zlib/compressor.h"

#include <zlib.h>

#include <utility>

namespace Zlib {

Compressor::Compressor(IO::SourceBase* source, IO::SinkBase* sink, int level) : Pump(source, sink) {
    if (deflateInit(&stream(), level) != Z_OK) fail();
}

Compressor::Compressor(std::unique_ptr<IO::SourceBase>&& source,
                       std::unique_ptr<IO::SinkBase>&& sink, int level)
    : Compressor(source.get(), sink.get(), level) {
    adopt(std::move(source), std::move(sink));
}

Compressor::~Compressor() {
    deflateEnd(&stream());
}

// A used-up source ends the stream; zlib is asked to finish until it has written all of it.
int Compressor::process(bool ended) {
    return deflate(&stream(), ended ? Z_FINISH : Z_NO_FLUSH);
}

}  // namespace Zlib
