#pragma once

// The engine's internal end-of-input and offset errors: empty types thrown by value and
// converted or contained before they leave the engine. None of them is a std::exception.
namespace KX::Internal {

// A record or byte field is shorter than it needs to be, a GUID or its text is malformed,
// or an operation was advanced before it was started.
struct InputError {};

// A trailer or an entry's offset points outside the archive.
struct InvalidOffset {};

// The old archive ended while an entry was being copied.
struct EndOfFile {};

}  // namespace KX::Internal
