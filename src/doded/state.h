#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "archive/file_list.h"

namespace KX {
class Transaction;
}

// The C interface's process-wide state. It is built when the library is loaded and torn
// down in reverse when it is unloaded: open transactions first, then the file lists, then
// the texts. Nothing here is locked; hosts must not let calls overlap.
namespace Doded {

using Handle = std::uint32_t;
using FileListTable = std::map<Handle, KX::FileList>;
using TransactionTable = std::map<Handle, std::shared_ptr<KX::Transaction>>;

extern std::string archiveGuidText;
extern std::string lastError;
extern std::string errorProtocolText;
extern FileListTable fileLists;
extern TransactionTable transactions;

}  // namespace Doded
