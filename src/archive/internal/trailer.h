#pragma once

#include <cstdint>
#include <istream>
#include <string>

// The trailer: the last 4 bytes of an archive, the little-endian count of the bytes from the
// start of the file index to the end of the file, itself included.
namespace KX::Internal {

constexpr std::uint32_t trailerLength = 4;

// Appends the trailer to a block that begins with an index stream and ends the file.
void appendTrailer(std::string& block);

// Appends to an index stream the zero fill that brings it up to room bytes (the space from
// where it is written to the end of the file) and the trailer, so that the file keeps its
// length when it can and the trailer stays its last 4 bytes.
void appendFillAndTrailer(std::string& block, std::uint32_t room);

// Reads the trailer of a stream that is length bytes long into *trailer; bytes that cannot be
// read count as zeros. False unless all four were read. Callers apply their own bound.
bool readTrailer(std::istream& stream, std::int64_t length, std::uint32_t* trailer);

}  // namespace KX::Internal
