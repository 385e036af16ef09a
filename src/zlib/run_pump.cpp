#include "zlib/run_pump.h"

#include "zlib/compressor.h"
#include "zlib/decompressor.h"

namespace Zlib {

// The pump takes the ends only once it has been built: a failed construction leaves them
// with the unique pointers, which free them.
void compressAll(std::unique_ptr<IO::SourceBase> source, std::unique_ptr<IO::SinkBase> sink,
                 int level) {
    auto pump = std::make_unique<Compressor>(source.get(), sink.get(), level, true);
    source.release();
    sink.release();
    pump->run();
}

void decompressAll(std::unique_ptr<IO::SourceBase> source, std::unique_ptr<IO::SinkBase> sink) {
    auto pump = std::make_unique<Decompressor>(source.get(), sink.get(), true);
    source.release();
    sink.release();
    pump->run();
}

}  // namespace Zlib
