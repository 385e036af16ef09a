#include "io/file_source.h"

#include <algorithm>
#include <limits>

#include "io/file_error.h"
#include "io/messages.h"

namespace IO {

FileSource::FileSource(const std::string& path, bool binary, std::uint32_t offset,
                       std::uint32_t size)
    : path(path),
      mode(std::ios_base::in | (binary ? std::ios_base::binary : std::ios_base::openmode())),
      size_(size) {
    stream.open(path, mode);
    if (!stream.is_open()) throwOpenError();
    stream.seekg(0, std::ios_base::end);
    const std::streamoff length = stream.tellg();
    // A file that cannot be measured would be stored empty or cut off.
    if (length < 0) throwOpenError();
    // Sizes are 32-bit throughout; a longer file would be measured short and stored cut off.
    if (length > static_cast<std::streamoff>(std::numeric_limits<std::uint32_t>::max())) {
        throw FileError(Messages::sourceTooLarge + path);
    }
    const auto fileLength = static_cast<std::uint32_t>(length);
    if (size_ == 0 || size_ > fileLength) size_ = fileLength;
    stream.seekg(offset, std::ios_base::beg);
    start = static_cast<std::int64_t>(stream.tellg());
    if (start < 0) throwOpenError();
    stream.close();
}

void FileSource::throwOpenError() const {
    throw FileError(Messages::sourceNotOpened + path);
}

void FileSource::throwReadError() const {
    throw FileError(Messages::sourceNotRead + path);
}

void FileSource::reopen(bool seekToPosition) {
    if (stream.is_open()) return;
    stream.clear();
    stream.open(path, mode);
    if (!stream.is_open()) throwOpenError();
    if (seekToPosition)
        stream.seekg(static_cast<std::streamoff>(start + position), std::ios_base::beg);
}

std::uint32_t FileSource::read(unsigned char* buffer, std::uint32_t count) {
    reopen(true);
    count = std::min(count, size_ - position);
    stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    const auto got = static_cast<std::uint32_t>(stream.gcount());
    position += got;
    // Fewer bytes than measured: a read error, or a file that shrank since. Either way the
    // caller must not store what it got as the whole file.
    if (got < count) throwReadError();
    return got;
}

std::uint32_t FileSource::peek(unsigned char* buffer, std::uint32_t count) {
    reopen(true);
    const std::streampos here = stream.tellg();
    stream.read(reinterpret_cast<char*>(buffer),
                static_cast<std::streamsize>(std::min(count, size_ - position)));
    const auto got = static_cast<std::uint32_t>(stream.gcount());
    stream.clear();
    stream.seekg(here);
    return got;
}

void FileSource::skip(std::uint32_t count) {
    count = std::min(count, size_ - position);
    stream.ignore(static_cast<std::streamsize>(count));
    position += count;
}

void FileSource::rewind() {
    reopen(false);
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(start), std::ios_base::beg);
    position = 0;
}

}  // namespace IO
