#include "io/file_sink.h"

#include "io/file_error.h"
#include "io/messages.h"

namespace IO {

FileSink::FileSink(const std::string& path, bool binary, bool append)
    : path(path),
      mode(std::ios_base::out | (binary ? std::ios_base::binary : std::ios_base::openmode()) |
           (append ? std::ios_base::app | std::ios_base::ate : std::ios_base::trunc)) {
    stream.open(path, mode);
    if (!stream.is_open()) throwOpenError();
    stream.close();
}

void FileSink::throwOpenError() const {
    throw FileError(Messages::sinkNotOpened + path);
}

void FileSink::write(const unsigned char* buffer, std::uint32_t count) {
    if (!stream.is_open()) {
        stream.clear();
        stream.open(path, mode);
        if (!stream.is_open()) throwOpenError();
    }
    stream.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(count));
    // Flushing every write is what makes a full disk show up here rather than vanish in the
    // destructor; the pumps write in 128 KiB blocks, so it costs little.
    stream.flush();
    if (!stream) throw FileError(Messages::sinkNotWritten + path);
}

void FileSink::close() {
    if (!stream.is_open()) return;
    stream.close();
    if (!stream) throw FileError(Messages::sinkNotWritten + path);
}

}  // namespace IO
