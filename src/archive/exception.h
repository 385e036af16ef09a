#pragma once

#include <exception>
#include <string>
#include <utility>

namespace KX {

// Root of the engine's own exceptions; what() carries the message alone.
class Exception : public std::exception {
  public:
    const char* what() const noexcept override = 0;
};

// An archive is missing, cannot be opened or read, or is malformed.
class InvalidArchive : public Exception {
  public:
    InvalidArchive(std::string archivePath, std::string message)
        : archivePath(std::move(archivePath)), message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string archivePath;
    std::string message;
};

// A file index whose inflated bytes cannot be parsed; carries those bytes for inspection.
class BrokenFileIndex : public InvalidArchive {
  public:
    BrokenFileIndex(std::string archivePath, std::string message, std::string indexData)
        : InvalidArchive(std::move(archivePath), std::move(message)),
          indexData(std::move(indexData)) {}

    std::string indexData;
};

// A request or an operation is invalid or failed.
class OperationError : public Exception {
  public:
    explicit OperationError(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

}  // namespace KX
