#pragma once

// The texts of IO::FileError; each is followed by the path.
namespace IO::Messages {

constexpr const char* sourceNotOpened = "Couldn't open file ";
constexpr const char* sourceNotRead = "Couldn't read file ";
constexpr const char* sourceTooLarge = "File is too large: ";
constexpr const char* sinkNotOpened = "Could not open file ";
constexpr const char* sinkNotWritten = "Could not write file ";

}  // namespace IO::Messages
