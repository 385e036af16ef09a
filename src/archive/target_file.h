#pragma once

#include <memory>
#include <string>

#include "io/sink_base.h"

namespace KX {

// The file an extraction writes, created or emptied now. Throws IO::FileError "Could not
// open file " + path.
std::unique_ptr<IO::SinkBase> openTargetFile(const std::string& path);

}  // namespace KX
