#pragma once

#include <zlib.h>

#include <cstdint>

#include "io/sink_base.h"

// What the compressor and the decompressor share of one step.
namespace Zlib::Internal {

constexpr std::uint32_t blockSize = 131072;

// zlib's message for the stream, or the empty text when it gives none.
const char* messageOf(const z_stream& stream);

// Hands a full output buffer to the sink and makes all of it free again.
void drainFullOutput(z_stream& stream, unsigned char* outBuffer, IO::SinkBase& sink);

// Turns the result of the one zlib call of a step into the step's result: at the stream's
// end the rest of the output goes to the sink and the pump is finished.
bool concludeStep(int result, z_stream& stream, unsigned char* outBuffer, IO::SinkBase& sink,
                  bool& finished);

}  // namespace Zlib::Internal
