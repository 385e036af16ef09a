#pragma once

#include <zlib.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

// zlib streams made and read with zlib itself, independently of the library's pumps.
namespace TestSupport {

// One zlib stream of data, as compress2 makes it.
inline std::string deflateBytes(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  level) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(size);
    return out;
}

struct Inflated {
    std::string data;
    std::size_t streamLength;  // bytes of input the stream took
};

// The first zlib stream in bytes, which must end within them, and where it ends.
inline Inflated inflateFirstStream(const std::string& bytes) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit failed");
    std::string out;
    std::vector<unsigned char> buffer(65536);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    }
    const std::size_t used = z.total_in;
    inflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("no whole zlib stream");
    return {out, used};
}

// The content of bytes that are exactly one zlib stream.
inline std::string inflateBytes(const std::string& stream) {
    const Inflated inflated = inflateFirstStream(stream);
    if (inflated.streamLength != stream.size()) {
        throw std::runtime_error("not exactly one zlib stream");
    }
    return inflated.data;
}

}  // namespace TestSupport
