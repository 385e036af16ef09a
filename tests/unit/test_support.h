#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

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

// The bytes that a text of hexadecimal digit pairs spells.
inline std::string fromHex(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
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
