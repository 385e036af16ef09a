#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include "archive/internal/file_entry.h"
#include "archive/internal/operation_base.h"

namespace KX::Internal {

// Carries one stored entry byte for byte from the old archive (its stream) into the new
// version being written (output), one block per step, then records it with its new offset.
class OpCopy : public OperationBase {
  public:
    OpCopy(std::fstream* archive, std::fstream* output, const FileEntry& entry,
           std::vector<FileEntry>* newEntries);
    ~OpCopy() override;

    std::uint32_t progress() const override { return copied; }
    std::uint32_t progressMax() const override { return entry.archivedSize; }
    std::int64_t writeStart() const override { return newStart; }

  protected:
    void begin() override;
    bool step() override;

  private:
    std::fstream* output;
    FileEntry entry;
    std::vector<FileEntry>* newEntries;
    std::int64_t newStart = -1;
    std::uint32_t copied = 0;
    // Only while the copy runs: a rewrite queues one copy per entry.
    std::unique_ptr<unsigned char[]> buffer;
};

}  // namespace KX::Internal
