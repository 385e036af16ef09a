#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "archive/internal/file_entry.h"

namespace KX::Internal {

// The one order of names inside an archive: bytewise after the C library's tolower. The
// library never sets a locale, so only 'A' to 'Z' fold.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return fold(x) < fold(y); });
    }
    bool operator()(const FileEntry& a, const FileEntry& b) const {
        return (*this)(a.name, b.name);
    }
    bool operator()(const FileEntry& a, const std::string& b) const { return (*this)(a.name, b); }
    bool operator()(const std::string& a, const FileEntry& b) const { return (*this)(a, b.name); }

  private:
    static int fold(char c) { return std::tolower(static_cast<unsigned char>(c)); }
};

// The first record named name in records sorted by NoCaseLess, or records.end().
template <typename Records>
auto findName(Records& records, const std::string& name) {
    const auto found = std::lower_bound(records.begin(), records.end(), name, NoCaseLess());
    return (found != records.end() && !NoCaseLess()(name, *found)) ? found : records.end();
}

template <typename Records>
bool containsName(const Records& records, const std::string& name) {
    return findName(records, name) != records.end();
}

}  // namespace KX::Internal
