#pragma once

#include <memory>

#include "io/sink_base.h"
#include "io/source_base.h"

namespace Zlib {

// Run a pump that owns both ends to the end of its stream, for data that is converted
// whole. Zlib::Exception and the ends' own exceptions pass through; the ends are freed on
// every way out.
void compressAll(std::unique_ptr<IO::SourceBase> source, std::unique_ptr<IO::SinkBase> sink,
                 int level);
void decompressAll(std::unique_ptr<IO::SourceBase> source, std::unique_ptr<IO::SinkBase> sink);

}  // namespace Zlib
