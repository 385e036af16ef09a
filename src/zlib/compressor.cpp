#include "zlib/compressor.h"

#include "zlib/exception.h"

namespace Zlib {

Compressor::Compressor(IO::SourceBase* source, IO::SinkBase* sink, int level, bool owns)
    : source(source), sink(sink), owns(owns) {
    zstream.next_in = nullptr;
    zstream.avail_in = 0;
    zstream.next_out = outBuffer;
    zstream.avail_out = Internal::blockSize;
    zstream.zalloc = Z_NULL;
    zstream.zfree = Z_NULL;
    zstream.opaque = Z_NULL;
    if (deflateInit(&zstream, level) != Z_OK) throw Exception(Internal::messageOf(zstream));
}

Compressor::~Compressor() {
    deflateEnd(&zstream);
    if (owns) {
        delete source;
        delete sink;
    }
}

bool Compressor::step() {
    if (finished) return true;
    int flush = Z_NO_FLUSH;
    if (zstream.avail_in == 0) {
        const std::uint32_t k = source->read(inBuffer, Internal::blockSize);
        zstream.next_in = inBuffer;
        zstream.avail_in = k;
        if (k == 0) flush = Z_FINISH;
    }
    Internal::drainFullOutput(zstream, outBuffer, *sink);
    return Internal::concludeStep(deflate(&zstream, flush), zstream, outBuffer, *sink, finished);
}

void Compressor::run() {
    while (!step()) {
    }
}

}  // namespace Zlib
