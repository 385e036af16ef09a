#pragma once

#include <filesystem>
#include <string>
#include <system_error>

// How the file-system calls of both systems fail: a std::filesystem::filesystem_error that
// names the call (messages.h), the paths and the system's reason.
namespace Platform::Internal {

// The C calls would stop at an embedded NUL and act on a shorter, different name.
inline bool hasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

[[noreturn]] inline void fail(const char* what, const std::string& path, std::error_code error) {
    throw std::filesystem::filesystem_error(what, path, error);
}

[[noreturn]] inline void fail(const char* what, const std::string& from, const std::string& to,
                              std::error_code error) {
    throw std::filesystem::filesystem_error(what, from, to, error);
}

}  // namespace Platform::Internal
