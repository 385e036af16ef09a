#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "io/predictable_source.h"

namespace IO {

// A disk file as a predictable source. The constructor opens the file only to check and
// measure it; the file is reopened on first use, so any number of sources may be queued
// without holding files open.
class FileSource : public PredictableSource {
  public:
    // Offset 0 and size 0 make the source the whole file.
    FileSource(const std::string& path, bool binary, std::uint32_t offset = 0,
               std::uint32_t size = 0);

    // Throws FileError when the file delivers fewer bytes than it was measured to hold.
    std::uint32_t read(unsigned char* buffer, std::uint32_t count) override;
    std::uint32_t size() const override { return size_; }
    std::uint32_t remaining() const override { return size_ - position; }
    void rewind() override;
    void skip(std::uint32_t count) override;
    std::uint32_t peek(unsigned char* buffer, std::uint32_t count) override;

    // The path as given to the constructor.
    const std::string& fileName() const { return path; }

  private:
    // Opens the file again if it is not open; seeks to the current position when asked.
    void reopen(bool seekToPosition);
    [[noreturn]] void throwOpenError() const;
    [[noreturn]] void throwReadError() const;

    std::string path;
    std::ifstream stream;
    std::ios_base::openmode mode;
    std::int64_t start = 0;
    std::uint32_t size_;
    std::uint32_t position = 0;
};

}  // namespace IO
