#pragma once

#include <cstdint>

// The bounds of the archive format and of the engine's steps.
namespace KX::Internal {

// Bytes a step of a copy, a raw extraction or a stored add moves; as much as a pump reads.
constexpr std::uint32_t blockSize = 131072;

// Offsets and sizes in the index are 32-bit: no byte of an entry may lie past this position.
constexpr std::int64_t maxArchiveOffset = 0xFFFFFFFF;

// The first bytes of a file that can hold its packed-file header: a plain one is at most 280
// bytes, and its deflated form fits in this too.
constexpr std::uint32_t maxPackedHeaderLength = 512;

}  // namespace KX::Internal
