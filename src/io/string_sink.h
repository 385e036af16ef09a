#pragma once

#include <cstdint>
#include <string>

#include "io/sink_base.h"

namespace IO {

// Collects everything written into a text; the text is emptied when the sink is made.
class StringSink : public SinkBase {
  public:
    explicit StringSink(std::string* target) : target(target) { target->clear(); }

    void write(const unsigned char* buffer, std::uint32_t count) override {
        target->append(reinterpret_cast<const char*>(buffer), count);
    }

  private:
    std::string* target;
};

}  // namespace IO
