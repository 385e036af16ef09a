#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "io/sink_base.h"

namespace IO {

// A disk file as a sink. The constructor creates or empties the file (or, when appending,
// creates it if absent) and closes it again; the first write reopens it.
class FileSink : public SinkBase {
  public:
    FileSink(const std::string& path, bool binary, bool append = false);

    void write(const unsigned char* buffer, std::uint32_t count) override;
    // Closes the file if it is open; throws FileError "Could not write file " + path on failure.
    void close() override;

  private:
    [[noreturn]] void throwOpenError() const;

    std::string path;
    std::ofstream stream;
    std::ios_base::openmode mode;
};

}  // namespace IO
