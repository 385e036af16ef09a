/*
 * Builds a temporary pump that takes over both ends and runs it; the pump dies with the statement
 * and frees them.
 */
#include "zlib/run_pump.h"

#include <utility>

#include "zlib/compressor.h"
#include "zlib/decompressor.h"

namespace Zlib {

void compressAll(std::unique_ptr<IO::SourceBase> source, std::unique_ptr<IO::SinkBase> sink,
                 int level) {
    Compressor(std::move(source), std::move(sink), level).run();
}

void decompressAll(std::unique_ptr<IO::SourceBase> source, std::unique_ptr<IO::SinkBase> sink) {
    Decompressor(std::move(source), std::move(sink)).run();
}

}  // namespace Zlib
