#include "known_faults.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace Fuzz {

namespace {

bool tolerated(const char* fault) {
    const char* names = std::getenv("KX_FUZZ_TOLERATE");
    return names != nullptr && std::strstr(names, fault) != nullptr;
}

// A file that begins with one zlib stream, split into what the stream inflates to and the
// bytes behind it; false when it does not begin so.
bool splitLeadingStream(const std::string& file, std::string& inflated, std::string& rest) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
    stream.avail_in = static_cast<uInt>(file.size());
    unsigned char buffer[1024];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        inflated.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
        if (result == Z_OK && stream.avail_in == 0) break;
    }
    rest = file.substr(stream.total_in);
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

}  // namespace

bool sameButRepackedHeader(const std::string& extracted, const std::string& added) {
    static const bool repackedHeader = tolerated("repacked-header");
    if (!repackedHeader) return false;
    std::string header, rest, addedHeader, addedRest;
    return splitLeadingStream(extracted, header, rest) &&
           splitLeadingStream(added, addedHeader, addedRest) && header == addedHeader &&
           rest == addedRest;
}

}  // namespace Fuzz
