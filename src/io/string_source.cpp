/*
 * Serves bytes from the held string; read is a peek followed by an advance, so both share one
 * clamp to what remains.
 */
#include "io/string_source.h"

#include <algorithm>
#include <cstring>

namespace IO {

std::uint32_t StringSource::read(unsigned char* buffer, std::uint32_t count) {
    const std::uint32_t n = peek(buffer, count);
    position += n;
    return n;
}

void StringSource::skip(std::uint32_t count) {
    position += std::min(count, remaining());
}

std::uint32_t StringSource::peek(unsigned char* buffer, std::uint32_t count) {
    const std::uint32_t n = std::min(count, remaining());
    // At the end n is 0 and buffer stays untouched.
    if (n != 0) std::memcpy(buffer, data.data() + position, n);
    return n;
}

}  // namespace IO
