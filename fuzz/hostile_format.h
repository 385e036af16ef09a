#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The byte program of a hostile_names input, shared with the seed maker.
//
// Setup: a byte for the number of files in the source tree (modulo treeFileLimit + 1),
// each as a text (its path below the tree, '/' between levels) and a byte for its content;
// then sourceCount contents, each a length byte and that many bytes.
// Then records until the input ends: an opcode byte (modulo opcodeCount) and its arguments.
// A text is a length byte and that many bytes; a byte from tokenBase up stands for
// tokens[byte - tokenBase]. A name is a selector byte: below 0x80 it picks one of the names
// used so far, otherwise a text follows.
namespace Fuzz::Hostile {

constexpr std::size_t sourceCount = 4;
constexpr std::size_t treeFileLimit = 4;
constexpr std::uint8_t tokenBase = 0xE0;
constexpr std::uint8_t literalName = 0x80;

enum Opcode : std::uint8_t {
    Add,            // name, source byte, flags: 1 uncompressed
    AddDirectory,   // prefix text, flags: 1 recursive
    Rename,         // name, new name text
    Delete,         // name
    ExtractAll,     // target text, flags: 1 keep directories, 2 empty target
    ExtractToDir,   // name, target text, flags: as ExtractAll
    ExtractToFile,  // name, target text
    SetGuid,        // text
    Commit,         // options: 1 rewrite, 2 keep old version, 4 execute; level in the high half
    opcodeCount
};

constexpr std::uint8_t keepDirectories = 0x01;
constexpr std::uint8_t emptyTarget = 0x02;
constexpr std::uint8_t optionRewrite = 0x01;
constexpr std::uint8_t optionKeepOld = 0x02;
constexpr std::uint8_t optionExecute = 0x04;

inline const std::string tokens[32] = {
    "..",
    ".",
    "/",
    "\\",
    "../",
    "..\\",
    "/..",
    "\\..",
    "CON",
    "NUL",
    "COM1",
    "LPT1",
    "AUX.txt",
    "prn.",
    " ",
    ":",
    "<>\"|?*",
    "\x01",
    "\x1f",
    "\x7f",
    "\xe9",
    "\xff",
    std::string(100, 'a'),
    std::string(255, 'b'),
    "C:\\",
    "\\\\server\\share\\",
    "~",
    "x/y\\z",
    "a.",
    "a ",
    "//",
    "...",
};

}  // namespace Fuzz::Hostile
