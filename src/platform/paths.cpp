// Path texts in generic form ('/' between levels), and creating the directories of one.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace Platform {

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
                levels.push_back(
                    level);  // above a relative start; at a root there is nothing above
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

void createDirectories(const std::string& path) {
    std::size_t end = rootLength(path);
    while (end < path.size()) {
        end = path.find('/', end + 1);
        if (end == std::string::npos) end = path.size();
        const std::string level = path.substr(0, end);
        // A root ("/", "C:/") or a bare drive needs no creating.
        if (level.size() <= rootLength(level) && (level.back() == '/' || level.back() == ':')) {
            continue;
        }
        if (level.back() == '/') continue;
        createDirectory(level);
    }
}

std::string appendLevel(const std::string& dir, const std::string& name) {
    // A bare root ("/", "C:/") or a drive-relative "C:" takes the name without a separator.
    if (dir.empty() || dir.back() == '/' || (dir.size() == rootLength(dir) && dir.back() == ':')) {
        return dir + name;
    }
    return dir + "/" + name;
}

std::string describeInvalidPath(const std::string& what, const std::string& path) {
    return std::filesystem::filesystem_error(what, path,
                                             std::make_error_code(std::errc::invalid_argument))
        .what();
}

std::string directoryOf(const std::string& path) {
    const std::size_t last = path.rfind('/');
    if (last == std::string::npos) return path.substr(0, rootLength(path));
    return path.substr(0, last + 1);
}

}  // namespace Platform
