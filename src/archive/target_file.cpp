/*
 * Hands out a binary, truncating file sink as an extraction's target.
 */
#include "archive/target_file.h"

#include "io/file_sink.h"

namespace KX {

std::unique_ptr<IO::SinkBase> openTargetFile(const std::string& path) {
    return std::make_unique<IO::FileSink>(path, true, false);
}

}  // namespace KX
