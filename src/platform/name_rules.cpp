#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

std::string normalize(const std::string& path) {
    const std::size_t root = rootLength(path);
    std::vector<std::string> levels;
    std::size_t start = root;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string level = path.substr(start, end - start);
        if (level == "..") {
            if (!levels.empty() && levels.back() != "..") {
                levels.pop_back();
            } else if (root == 0) {
                levels.push_back(level);  // above a relative start; at a root there is nothing above
            }
        } else if (!level.empty() && level != ".") {
            levels.push_back(level);
        }
        start = end + 1;
    }
    std::string result = path.substr(0, root);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i != 0) result += '/';
        result += levels[i];
    }
    return result.empty() ? "." : result;
}

std::string appendLevel(const std::string& dir, const std::string& name) {
    // A bare root ("/", "C:/") or a drive-relative "C:" takes the name without a separator.
    if (dir.empty() || dir.back() == '/' || (dir.size() == rootLength(dir) && dir.back() == ':')) {
        return dir + name;
    }
    return dir + "/" + name;
}

}  // namespace Platform
