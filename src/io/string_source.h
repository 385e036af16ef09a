#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "io/predictable_source.h"

namespace IO {

// A text as a source; the source keeps its own copy of the bytes.
class StringSource : public PredictableSource {
  public:
    explicit StringSource(std::string data) : data(std::move(data)) {}

    std::uint32_t read(unsigned char* buffer, std::uint32_t count) override;
    std::uint32_t size() const override { return static_cast<std::uint32_t>(data.size()); }
    std::uint32_t remaining() const override { return size() - position; }
    void rewind() override { position = 0; }
    void skip(std::uint32_t count) override;
    std::uint32_t peek(unsigned char* buffer, std::uint32_t count) override;

  private:
    std::string data;
    std::uint32_t position = 0;
};

}  // namespace IO
