/*
 * Delivers bytes from a stream, trimming each read to what a nonzero limit still leaves.
 */
#include "io/stream_source.h"

namespace IO {

std::uint32_t StreamSource::read(unsigned char* buffer, std::uint32_t n) {
    // Limit 10, count 8: a request for 5 becomes 2.
    if (limit != 0 && limit - count < n) n = limit - count;
    stream->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
    const auto got = static_cast<std::uint32_t>(stream->gcount());
    count += got;
    return got;
}

}  // namespace IO
