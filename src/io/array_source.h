#pragma once

#include <cstdint>

#include "io/predictable_source.h"

namespace IO {

// A memory block as a source. The block is not owned and must outlive the source.
class ArraySource : public PredictableSource {
  public:
    ArraySource(const unsigned char* data, std::uint32_t size)
        : begin(data), current(data), remaining_(size), size_(size) {}

    std::uint32_t read(unsigned char* buffer, std::uint32_t count) override;
    std::uint32_t size() const override { return size_; }
    std::uint32_t remaining() const override { return remaining_; }
    void rewind() override;
    void skip(std::uint32_t count) override;
    std::uint32_t peek(unsigned char* buffer, std::uint32_t count) override;

  private:
    const unsigned char* begin;
    const unsigned char* current;
    std::uint32_t remaining_;
    std::uint32_t size_;
};

}  // namespace IO
