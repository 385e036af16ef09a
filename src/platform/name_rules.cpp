#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace Platform {

std::string genericForm(const std::string& text) {
    std::string generic = text;
    std::replace(generic.begin(), generic.end(), '\\', '/');
    return generic;
}

bool followsWindowsNameRule(const std::string& level) {
    if (level.empty()) return false;
    for (char c : level) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/\\|", c) != nullptr) {
            return false;
        }
    }
    if (level == "." || level == "..") return true;
    // Windows drops a trailing blank or dot when it opens the name, so the archived name and
    // the file would differ.
    return level.back() != ' ' && level.back() != '.';
}

bool followsWindowsPathRule(const std::string& path) {
    std::string levels = path;
    if (!levels.empty() && levels.back() == '/') levels.pop_back();
    // A leading '/' or a doubled one yields an empty level, which the name rule refuses.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = levels.find('/', start);
        if (!followsWindowsNameRule(levels.substr(start, end - start))) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace Platform
