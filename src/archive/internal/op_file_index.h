#pragma once

#include <cstdint>
#include <fstream>
#include <vector>

#include "archive/internal/file_entry.h"
#include "archive/internal/operation_base.h"

namespace KX::Internal {

// Writes the new file index, the zero fill that keeps the file from shrinking, and the
// trailer, in one write at the current write position.
class OpFileIndex : public OperationBase {
  public:
    OpFileIndex(std::fstream* stream, const std::vector<FileEntry>* newEntries);

    std::uint32_t progress() const override { return 0; }
    std::uint32_t progressMax() const override { return 0; }
    std::int64_t writeStart() const override { return indexStart; }

  protected:
    void begin() override;
    bool step() override;

  private:
    const std::vector<FileEntry>* newEntries;
    std::int64_t indexStart = -1;
    std::uint32_t tailSpace = 0;
};

}  // namespace KX::Internal
