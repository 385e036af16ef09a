#pragma once

// What the file-system calls say in the std::filesystem::filesystem_error they throw, before
// the paths and the system's reason.
namespace Platform::Messages {

constexpr const char* notRenamed = "Could not rename";
constexpr const char* fileNotCreated = "Could not create file";
constexpr const char* fileNotRemoved = "Could not remove file";
constexpr const char* notSynced = "Could not sync";
constexpr const char* notReplaced = "Could not replace";
constexpr const char* permissionsNotCopied = "Could not copy permissions";
constexpr const char* directoryNotListed = "Could not list directory";
constexpr const char* entryNotQueried = "Could not query directory entry";
constexpr const char* directoryNotCreated = "Could not create directory";
constexpr const char* directoryNotQueried = "Could not query directory";

}  // namespace Platform::Messages
