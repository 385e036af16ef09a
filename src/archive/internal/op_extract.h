#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "archive/internal/file_entry.h"
#include "archive/internal/operation_base.h"
#include "io/sink_base.h"
#include "io/source_base.h"
#include "zlib/decompressor.h"

namespace KX::Internal {

// Delivers one stored entry into a sink: its rebuilt packed-file header, if any, then its
// data, inflated or exactly as stored.
class OpExtract : public OperationBase {
  public:
    OpExtract(std::fstream* archive, const FileEntry& entry, std::shared_ptr<IO::SinkBase> sink);
    ~OpExtract() override;

    std::uint32_t progress() const override;
    std::uint32_t progressMax() const override { return entry.archivedSize; }
    bool recover() override { return true; }
    bool writesArchive() const override { return false; }

  protected:
    void begin() override;
    bool step() override;

  private:
    FileEntry entry;
    std::shared_ptr<IO::SinkBase> sink;
    std::unique_ptr<Zlib::Decompressor> decompressor;
    std::unique_ptr<unsigned char[]> buffer;
    std::unique_ptr<IO::SourceBase> source;
    bool raw = false;
    bool headerDone = false;
    std::string header;
    // Archive bytes a raw extraction has read; its progress.
    std::uint32_t rawConsumed = 0;
};

}  // namespace KX::Internal
