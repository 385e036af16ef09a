#include "archive/target_paths.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "archive/exception.h"
#include "archive/messages.h"
#include "platform/platform.h"

namespace KX {

namespace {

[[noreturn]] void throwNoStructure(const std::string& path) {
    throw OperationError(std::string(Messages::noDirectoryStructure) +
                         Platform::describeInvalidPath(Messages::invalidName, path));
}

// The levels of a generic archived name; none when a level breaks the Windows name rule or,
// on Windows, opens a device. A leading separator does not count, so a name always stays
// below the directory it is extracted into.
std::optional<std::vector<std::string>> nameLevels(const std::string& name) {
    std::size_t start = name.find_first_not_of('/');
    if (start == std::string::npos || !Platform::followsWindowsPathRule(name.substr(start))) {
        return std::nullopt;
    }
    std::vector<std::string> levels;
    while (start < name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        levels.push_back(name.substr(start, end - start));
        // On Windows such a level opens a device, not a file, wherever it stands.
        if (Platform::namesDevice(levels.back())) return std::nullopt;
        start = end + 1;
    }
    return levels;
}

// An empty target directory means the current directory.
bool isTargetDirectory(const std::string& directory) {
    return directory.empty() || Platform::followsNativeRule(directory);
}

std::string joinTarget(const std::string& directory, const std::string& relative) {
    return directory.empty() ? relative : Platform::appendLevel(directory, relative);
}

}  // namespace

std::string makeFlatTargetPath(std::string name, std::string targetDirectory) {
    name = Platform::genericForm(name);
    targetDirectory = Platform::genericForm(targetDirectory);
    const std::optional<std::vector<std::string>> levels = nameLevels(name);
    // "." or ".." would name the directory itself or its parent, never a file in it.
    if (!levels || !isTargetDirectory(targetDirectory) || levels->back() == "." ||
        levels->back() == "..") {
        throw OperationError(Messages::noBaseFilename);
    }
    return Platform::nativeForm(joinTarget(targetDirectory, levels->back()));
}

std::string makeTargetPathWithDirectories(std::string name, std::string targetDirectory) {
    name = Platform::genericForm(name);
    targetDirectory = Platform::genericForm(targetDirectory);
    if (!isTargetDirectory(targetDirectory)) throwNoStructure(targetDirectory);
    const std::optional<std::vector<std::string>> levels = nameLevels(name);
    if (!levels) throwNoStructure(name);
    std::string relative;
    for (const std::string& level : *levels) {
        if (level == "..") throwNoStructure(name);
        if (level == ".") continue;
        relative += relative.empty() ? level : "/" + level;
    }
    if (relative.empty()) throwNoStructure(name);
    const std::string target = joinTarget(targetDirectory, relative);
    const std::size_t lastSeparator = relative.rfind('/');
    const std::string holder = lastSeparator == std::string::npos
                                   ? targetDirectory
                                   : joinTarget(targetDirectory, relative.substr(0, lastSeparator));
    try {
        if (!holder.empty()) Platform::createDirectories(Platform::normalize(holder));
    } catch (const std::filesystem::filesystem_error& e) {
        throw OperationError(std::string(Messages::noDirectoryStructure) + e.what());
    }
    return Platform::nativeForm(target);
}

}  // namespace KX
