#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "archive/internal/operation_base.h"

namespace KX::Internal {

// Writes the archive header for guid at byte 0 of its stream.
class OpFileHead : public OperationBase {
  public:
    OpFileHead(std::fstream* stream, std::string guid);

    std::uint32_t progress() const override { return 0; }
    std::uint32_t progressMax() const override { return 0; }

  protected:
    void begin() override;
    bool step() override;

  private:
    std::string guid;
};

}  // namespace KX::Internal
