#pragma once

// The texts of the zlib layer that can reach a host.
namespace Zlib::Messages {

constexpr const char* endOfInput = "Unexpected end of input.";

}  // namespace Zlib::Messages
