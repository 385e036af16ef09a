#pragma once

#include <cstdint>
#include <fstream>

#include "archive/internal/operation_base.h"

namespace KX::Internal {

// For an update in place: puts the write position on the first byte of the old file
// index, so that what is added next overwrites it.
class SeekBeforeIndex : public OperationBase {
  public:
    explicit SeekBeforeIndex(std::fstream* stream);

    std::uint32_t progress() const override { return 0; }
    std::uint32_t progressMax() const override { return 0; }
    bool writesArchive() const override { return false; }

  protected:
    void begin() override;
    bool step() override { return true; }
};

}  // namespace KX::Internal
