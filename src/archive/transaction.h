#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/error_protocol.h"
#include "archive/file_list.h"
#include "archive/internal/operation_type.h"
#include "io/predictable_source.h"
#include "io/sink_base.h"

namespace KX {

// The unit of change on one archive file. Requests are queued, checked against the
// archive when the transaction is initialized, and run as a queue of resumable operations,
// step by step or at once. Work on the host's files happens when a request is made.
//
// Where the members are defined: construction, the single requests and the queries in
// transaction.cpp; the group requests in directory_requests.cpp; initialize(), step() and
// execute() in internal/transaction_run.cpp. Impl (internal/transaction_impl.h) is split the
// same way: preparation in transaction_prepare.cpp, the queue in transaction_queue.cpp,
// running, committing and abandoning in transaction_run.cpp.
class Transaction {
  public:
    struct AddRequest;
    struct ExtractRequest;
    struct RenameRequest;
    struct Impl;

    // Touches no file. keepOldVersion implies rewrite.
    Transaction(const std::string& archivePath, std::int32_t compressionLevel, bool rewrite,
                bool keepOldVersion);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Requests. Each raises KX::OperationError "Transaction already initialized." once the
    // transaction is initialized; a source or sink handed over belongs to the transaction
    // from the call on, even when the call fails.
    void setGUID(const std::string& guidText);
    void addFile(const std::string& archivedName, IO::PredictableSource* source, bool compress);
    void extractFile(const std::string& archivedName, IO::SinkBase* sink);
    void deleteFile(const std::string& archivedName);
    void renameFile(const std::string& oldName, const std::string& newName);
    // Checks a target file before it is created: throws KX::OperationError when the
    // transaction is initialized already (the request would fail after the file was emptied)
    // or when targetPath names the archive file itself (another spelling, a link).
    void checkExtractTarget(const std::string& targetPath) const;
    // Groups of files, turned into the requests above at once.
    void addDirectory(const std::string& directory, bool recursive, const std::string& namePrefix);
    // One extract request for every entry of the list, or every name, each into its target
    // file inside targetDirectory, which is created or emptied now.
    void extractToDirectory(const FileList& entries, const std::string& targetDirectory,
                            bool keepDirectories);
    void extractToDirectory(const std::vector<std::string>& names,
                            const std::string& targetDirectory, bool keepDirectories);

    // Running.
    void initialize();
    // True when an operation ended or the transaction is finished.
    bool step();
    void execute();

    bool isFinished() const;
    std::uint32_t progress() const;
    std::uint32_t progressMax() const;
    const ErrorProtocol& errorProtocol() const;
    std::uint32_t currentOperationProgressMax() const;
    std::uint32_t currentOperationProgress() const;
    Internal::OperationType currentOperationType() const;
    const std::string& currentFileName() const;

  private:
    std::unique_ptr<Impl> impl;
};

}  // namespace KX
