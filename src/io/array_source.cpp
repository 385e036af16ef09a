/*
 * Serves a memory block as a rewindable source, clamping each request to what is left; current and
 * remaining_ must move together.
 */
#include "io/array_source.h"

#include <algorithm>
#include <cstring>

namespace IO {

std::uint32_t ArraySource::read(unsigned char* buffer, std::uint32_t count) {
    const std::uint32_t n = peek(buffer, count);
    current += n;
    remaining_ -= n;
    return n;
}

void ArraySource::rewind() {
    current = begin;
    remaining_ = size_;
}

void ArraySource::skip(std::uint32_t count) {
    const std::uint32_t n = std::min(count, remaining_);
    current += n;
    remaining_ -= n;
}

std::uint32_t ArraySource::peek(unsigned char* buffer, std::uint32_t count) {
    const std::uint32_t n = std::min(count, remaining_);
    // At the end n is 0 and buffer stays untouched.
    if (n != 0) std::memcpy(buffer, current, n);
    return n;
}

}  // namespace IO
