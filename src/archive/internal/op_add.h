#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/internal/file_entry.h"
#include "archive/internal/operation_base.h"
#include "io/null_sink.h"
#include "io/predictable_source.h"
#include "zlib/compressor.h"
#include "zlib/decompressor.h"

namespace KX::Internal {

// Stores one file at the write position of its stream and records it in the new index.
// A packed-file header at the start of the file is taken into the record; a deflated-form
// file is verified and stored as it comes; anything else is deflated at the given level,
// or stored unchanged at level 0.
class OpAdd : public OperationBase {
  public:
    enum State : std::int32_t {
        StartVerify = 0,
        Verifying = 1,
        StartCopy = 2,
        Copying = 3,
        StartCompress = 4,
        Compressing = 5,
        Finish = 6,
    };

    OpAdd(std::fstream* stream, const std::string& name,
          std::shared_ptr<IO::PredictableSource> source, std::vector<FileEntry>* newEntries,
          std::int32_t level);
    ~OpAdd() override;

    std::uint32_t progress() const override;
    std::uint32_t progressMax() const override { return source->size(); }
    bool recover() override;
    std::int64_t writeStart() const override { return entryStart; }

  protected:
    void begin() override;
    bool step() override;

  private:
    class ArchiveSink;

    // Takes the packed-file header in the first bytes of the file, if there is one.
    void readHeader();
    void startVerify();
    void verifyStep();
    void startCopy();
    void copyChunk();
    void startCompress();
    void compressStep();
    // Moves one block from the source to the archive; returns the bytes moved.
    std::uint32_t copyBlock();

    std::shared_ptr<IO::PredictableSource> source;
    std::vector<FileEntry>* newEntries;
    FileEntry entry;
    std::int64_t entryStart = -1;
    std::uint32_t skip = 0;
    std::int32_t level;
    std::unique_ptr<Zlib::Decompressor> verifier;
    std::unique_ptr<Zlib::Compressor> compressor;
    // Every write into the archive goes through it; it knows how much it has written.
    std::unique_ptr<ArchiveSink> archiveSink;
    IO::NullSink nullSink;
    State state = StartCompress;
};

}  // namespace KX::Internal
