#include "archive/target_paths.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "archive/exception.h"
#include "platform/platform.h"

namespace KX {

namespace {

[[noreturn]] void throwInvalidName(const std::string& path) {
    throw std::filesystem::filesystem_error("Invalid name", path,
                                            std::make_error_code(std::errc::invalid_argument));
}

// The levels of a generic archived name; a leading separator does not count, so a name
// always stays below the directory it is extracted into.
std::vector<std::string> nameLevels(const std::string& name) {
    std::size_t start = name.find_first_not_of('/');
    if (start == std::string::npos || !Platform::followsWindowsPathRule(name.substr(start))) {
        throwInvalidName(name);
    }
    std::vector<std::string> levels;
    while (start < name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        levels.push_back(name.substr(start, end - start));
        // On Windows such a level opens a device, not a file, wherever it stands.
        if (Platform::namesDevice(levels.back())) throwInvalidName(name);
        start = end + 1;
    }
    return levels;
}

// An empty target directory means the current directory.
void checkTargetDirectory(const std::string& directory) {
    if (!directory.empty() && !Platform::followsNativeRule(directory)) throwInvalidName(directory);
}

std::string joinTarget(const std::string& directory, const std::string& relative) {
    return directory.empty() ? relative : Platform::appendLevel(directory, relative);
}

}  // namespace

std::string makeFlatTargetPath(std::string name, std::string targetDirectory) {
    name = Platform::genericForm(name);
    targetDirectory = Platform::genericForm(targetDirectory);
    try {
        const std::vector<std::string> levels = nameLevels(name);
        checkTargetDirectory(targetDirectory);
        const std::string& base = levels.back();
        // "." or ".." would name the directory itself or its parent, never a file in it.
        if (base == "." || base == "..") throwInvalidName(name);
        return Platform::nativeForm(joinTarget(targetDirectory, base));
    } catch (const std::filesystem::filesystem_error&) {
        throw OperationError("Could not get base filename.");
    }
}

std::string makeTargetPathWithDirectories(std::string name, std::string targetDirectory) {
    name = Platform::genericForm(name);
    targetDirectory = Platform::genericForm(targetDirectory);
    try {
        checkTargetDirectory(targetDirectory);
        std::string relative;
        for (const std::string& level : nameLevels(name)) {
            if (level == "..") throwInvalidName(name);
            if (level == ".") continue;
            relative += relative.empty() ? level : "/" + level;
        }
        if (relative.empty()) throwInvalidName(name);
        const std::string target = joinTarget(targetDirectory, relative);
        const std::size_t lastSeparator = relative.rfind('/');
        const std::string holder =
            lastSeparator == std::string::npos
                ? targetDirectory
                : joinTarget(targetDirectory, relative.substr(0, lastSeparator));
        if (!holder.empty()) Platform::createDirectories(Platform::normalize(holder));
        return Platform::nativeForm(target);
    } catch (const std::filesystem::filesystem_error& e) {
        throw OperationError(std::string("Could not create directory structure: ") + e.what());
    }
}

}  // namespace KX
