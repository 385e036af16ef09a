/*
 * Handles the output side of a step, with drainFullOutput making room before the zlib call and
 * concludeStep judging its result afterwards, both on an outBuffer of blockSize bytes that
 * next_out and avail_out describe.
 */
#include "zlib/pump_step.h"

#include "zlib/exception.h"

namespace Zlib::Internal {

const char* messageOf(const z_stream& stream) {
    return stream.msg != nullptr ? stream.msg : "";
}

void drainFullOutput(z_stream& stream, unsigned char* outBuffer, IO::SinkBase& sink) {
    if (stream.avail_out != 0) return;
    sink.write(outBuffer, blockSize);
    stream.next_out = outBuffer;
    stream.avail_out = blockSize;
}

bool concludeStep(int result, z_stream& stream, unsigned char* outBuffer, IO::SinkBase& sink,
                  bool& finished) {
    if (result == Z_STREAM_END) {
        finished = true;
        // With avail_out at 131000, the remaining 72 bytes are written.
        sink.write(outBuffer, blockSize - stream.avail_out);
        return true;
    }
    if (result == Z_OK) return false;
    throw Exception(messageOf(stream));
}

}  // namespace Zlib::Internal
