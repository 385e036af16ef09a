#include "zlib/decompressor.h"

#include "zlib/exception.h"

namespace Zlib {

Decompressor::Decompressor(IO::SourceBase* source, IO::SinkBase* sink, bool owns)
    : source(source), sink(sink), owns(owns) {
    zstream.next_in = nullptr;
    zstream.avail_in = 0;
    zstream.next_out = outBuffer;
    zstream.avail_out = Internal::blockSize;
    zstream.zalloc = Z_NULL;
    zstream.zfree = Z_NULL;
    zstream.opaque = Z_NULL;
    if (inflateInit(&zstream) != Z_OK) throw Exception(Internal::messageOf(zstream));
}

Decompressor::~Decompressor() {
    inflateEnd(&zstream);
    if (owns) {
        delete source;
        delete sink;
    }
}

bool Decompressor::step() {
    if (finished) return true;
    if (zstream.avail_in == 0) {
        const std::uint32_t k = source->read(inBuffer, Internal::blockSize);
        if (k == 0) throw Exception("Unexpected end of input.");
        zstream.next_in = inBuffer;
        zstream.avail_in = k;
    }
    Internal::drainFullOutput(zstream, outBuffer, *sink);
    return Internal::concludeStep(inflate(&zstream, Z_SYNC_FLUSH), zstream, outBuffer, *sink,
                                  finished);
}

void Decompressor::run() {
    while (!step()) {
    }
}

}  // namespace Zlib
