#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace KX::Internal {

// What an update in place writes over: the old file index with its zero fill and trailer,
// and the header. Kept from preparation on, so that an update that cannot be completed, or
// is abandoned, can make the archive readable again with every one of its old entries.
class OldIndex {
  public:
    enum class Restored { No, Yes, WithoutAdds };

    // Reads the bytes from the old index to the end of the file; the header too when it is
    // going to be overwritten. The stream's failures pass through.
    void keep(std::fstream& archive, std::int64_t indexOffset, std::uint32_t headerLength,
              bool keepHeader);

    // Writes the old index back behind the data added so far (which ends at dataEnd), so that
    // the added bytes become dead space and a later index can still take them in. Where
    // that finds no room, the old index goes back to its old place, which is allocated
    // already: the added data is then overwritten (WithoutAdds). Raises nothing.
    Restored restoreIndex(std::fstream& archive, std::int64_t dataEnd) const noexcept;
    // Writes the old header back, when it was kept; false when that fails. Raises nothing.
    bool restoreHeader(std::fstream& archive) const noexcept;

    std::int64_t offset() const { return indexOffset; }

  private:
    std::int64_t indexOffset = 0;
    // The index stream and its zero fill, without the trailer.
    std::string indexBytes;
    std::string header;
};

}  // namespace KX::Internal
