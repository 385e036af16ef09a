#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>

namespace TestSupport {

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
  public:
    TempDir() {
        std::random_device entropy;
        for (;;) {
            path_ = std::filesystem::temp_directory_path() /
                    ("kx_test_" + std::to_string(entropy()) + std::to_string(entropy()));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The path of name inside the directory, as a text.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deterministic bytes that deflate neither to nothing nor not at all.
inline std::string patternBytes(std::size_t size, unsigned seed = 1) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i % 7 == 0) ? generator() & 0xFF : 'a' + (i % 13));
    }
    return bytes;
}

// Bytes of every value in no order that deflate could exploit.
inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// A 32-bit number as the archive format stores it, least significant byte first.
inline std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    return bytes;
}

// The number in the last 4 bytes of an archive file: the length of its index block.
inline std::uint32_t trailerOf(const std::string& file) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[file.size() - 4 + i]))
                 << (8 * i);
    }
    return value;
}

// A path as the library reports it: with the system's separator, '\' on Windows.
inline std::string nativeSeparators(std::string path) {
#ifdef _WIN32
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
#endif
    return path;
}

// What errorOf gives back when the action raised nothing.
inline const std::string noError = "<nothing raised>";

// The message of the E that action raises, or noError when it raises none; any other
// exception passes through and fails the test. The library's own exceptions that are no
// std::exception (Zlib::Exception) carry their text in a member called message.
template <class E, class Action>
std::string errorOf(Action&& action) {
    try {
        action();
    } catch (const E& error) {
        if constexpr (std::is_base_of_v<std::exception, E>) {
            return error.what();
        } else {
            return error.message;
        }
    }
    return noError;
}

// The bytes that a text of hexadecimal digit pairs spells.
inline std::string fromHex(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The bytes of a text as the sources and sinks take them.
inline const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// What one read (or peek) of up to count bytes delivers. A source that claims more than it
// was asked for shows up as trailing zero bytes.
template <class Source>
std::string readSome(Source& source, std::uint32_t count) {
    std::string buffer(count, '\0');
    buffer.resize(source.read(reinterpret_cast<unsigned char*>(&buffer[0]), count));
    return buffer;
}

template <class Source>
std::string peekSome(Source& source, std::uint32_t count) {
    std::string buffer(count, '\0');
    buffer.resize(source.peek(reinterpret_cast<unsigned char*>(&buffer[0]), count));
    return buffer;
}

}  // namespace TestSupport
