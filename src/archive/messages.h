#pragma once

#include <string>

// The texts of the archive engine: exception messages, error-protocol records and the names of
// operations, most of which reach a host. Those that end in a blank or ": " are followed by a
// path or a description.
namespace KX::Messages {

// Requests.
constexpr const char* alreadyInitialized = "Transaction already initialized.";
constexpr const char* notInitialized = "Transaction hasn't been initialized.";
constexpr const char* initializationFailed = "Transaction initialization failed.";
constexpr const char* invalidGuid = "Invalid GUID provided.";
constexpr const char* targetIsArchive = "The target is the archive itself: ";
constexpr const char* targetNotOpened = "Could not open ";
constexpr const char* noBaseFilename = "Could not get base filename.";
constexpr const char* noDirectoryStructure = "Could not create directory structure: ";
constexpr const char* notADirectory = "Supplied path is not a valid directory.";
constexpr const char* directoryUnreadable = "Failed to read the directory contents: ";
// What a refused name is called in the file-system description that follows the two above.
constexpr const char* invalidName = "Invalid name";
constexpr const char* invalidDirectoryName = "Invalid directory name";

// Archive files.
constexpr const char* outputNotOpened = "Could not open file for output.";
constexpr const char* archiveNotOpened = "Could not open archive file.";
constexpr const char* archiveNotWritten = "Could not write archive file.";
// After archiveNotWritten, when an update in place had to give up what it added.
constexpr const char* oldEntriesOnly = " The archive keeps its old entries only.";
constexpr const char* notReplaced =
    "Could not replace old archive version with the new one. The new archive version is stored "
    "at ";
constexpr const char* noRandomSource = "Could not get random bytes for a new GUID.";

// Headers and the file index.
constexpr const char* invalidHeader = "Invalid KX archive header.";
constexpr const char* headerZlibError = "Zlib Error: ";
constexpr const char* zlibError = "Zlib error: ";
constexpr const char* indexNotOpened = "Could not open the archive.";
constexpr const char* noIndexOffset = "No valid file index offset.";
constexpr const char* indexZlibError = "Zlib error when uncompressing file index: ";
constexpr const char* noIndex = "No valid file index found.";
constexpr const char* indexInputError = "Input error in file index.";
constexpr const char* recordNameTooLong = "File entry name is too long.";
constexpr const char* archiveShorterThanIndex = "archive shorter than its index";

// The error protocol.
constexpr const char* protocolTitle = "ERROR PROTOCOL\n";
constexpr const char* adding = "Adding ";
constexpr const char* copying = "Copying ";
constexpr const char* deleting = "Deleting ";
constexpr const char* extracting = "Extracting ";
constexpr const char* renaming = "Renaming ";
constexpr const char* missingEntry = "This file entry does not exist.";
constexpr const char* entryNameTooLong = "This file entry name is too long.";
constexpr const char* entryExists = "This file entry already exists.";
constexpr const char* archiveAddedInPlace = "The archive cannot be added to itself in place.";
constexpr const char* operationRaised = "Exception was raised when running operation.";
constexpr const char* oldVersionNotDeleted = "Could not delete old archive version.";

// Operations: the names of those without a file, and their failures.
constexpr const char* fileHeader = "File header";
constexpr const char* fileIndex = "File index";
constexpr const char* seeking = "Seeking";
constexpr const char* beyond4GiB = "The archive would grow beyond 4 GiB.";
constexpr const char* writePositionUnknown = "The write position of the archive is unknown.";
constexpr const char* outputPositionUnknown = "The output position cannot be determined.";

// A step whose operation failed and must be tried again.
inline std::string operationBlew(const std::string& name, int type) {
    return "Operating on " + name + " (" + std::to_string(type) + ") blew. Sorry.";
}

}  // namespace KX::Messages
