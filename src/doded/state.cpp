#include "doded/state.h"

namespace Doded {

// One translation unit, so the order of construction (and of destruction, reversed) is
// the order written here.
std::string archiveGuidText;
std::string lastError;
std::string errorProtocolText;
FileListTable fileLists;
TransactionTable transactions;

}  // namespace Doded
