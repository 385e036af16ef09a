#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/error_protocol.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/old_index.h"
#include "archive/internal/operation_base.h"
#include "archive/internal/operation_type.h"
#include "archive/transaction.h"
#include "io/predictable_source.h"
#include "io/sink_base.h"

namespace KX {

struct Transaction::AddRequest {
    std::string name;
    std::shared_ptr<IO::PredictableSource> source;
    bool compress = true;
};

struct Transaction::ExtractRequest {
    std::string name;
    std::shared_ptr<IO::SinkBase> sink;
};

struct Transaction::RenameRequest {
    std::string oldName;
    std::string newName;
};

// A transaction's private state. The members are destroyed in reverse order: the error
// protocol first, then the streams are closed, then indexes, operations and requests.
struct Transaction::Impl {
    std::string archivePath;
    std::string tempPath;
    std::int32_t compressionLevel = -1;
    bool rewrite = false;
    bool keepOldVersion = false;
    bool modified = false;
    bool initialized = false;
    bool finished = false;
    std::uint32_t progress = 0;
    std::uint32_t progressMax = 0;
    std::vector<AddRequest> addRequests;
    std::vector<ExtractRequest> extractRequests;
    std::vector<std::string> deleteRequests;
    std::vector<RenameRequest> renameRequests;
    // First in, first out; a deque, so that taking from the front costs nothing however
    // many operations a rewrite of a large archive queues.
    std::deque<std::shared_ptr<Internal::OperationBase>> operations;
    std::shared_ptr<Internal::OperationBase> currentOperation;
    std::string guid;
    std::string newGuid;
    std::vector<Internal::FileEntry> entries;
    std::vector<Internal::FileEntry> newEntries;
    std::fstream archiveStream;
    std::fstream outputStream;
    ErrorProtocol errors;

    // Where the write stream stood when the current operation first started: a retry starts
    // there again, whatever a failed attempt left behind. -1 until it is known.
    std::int64_t operationStart = -1;
    // Where the next operation that goes on from the previous one's end must begin, when an
    // operation that failed and was dropped may have left the stream elsewhere; -1 if not.
    std::int64_t resumeAt = -1;
    // Set when the commit failed: the transaction is finished, and every later step says so
    // instead of reporting success.
    std::string commitFailure;
    // In place: the old index and header, and whether anything has been written over them.
    Internal::OldIndex oldIndex;
    std::size_t oldEntryCount = 0;
    // The bytes the header's stream takes in the file: a new header written in place must
    // not be longer, whatever a fresh encoding of the old GUID would take.
    std::uint32_t storedHeaderLength = 0;
    bool archiveOverwritten = false;
    // Set when the old entries had to be restored at the cost of the added ones: the
    // transaction cannot go on, and every step says why.
    std::string brokenReason;
    // The file a rewrite replaces: the archive, or the file that a link at its path leads to,
    // so that the link stays a link.
    std::string commitPath;

    // Preparation.
    void prepare();
    // The entry named name, or entries.end() with a record of type in the error protocol.
    std::vector<Internal::FileEntry>::iterator findEntry(Internal::OperationType type,
                                                         const std::string& name);
    void applyDeleteRequests();
    void applyRenameRequests();
    void checkAddRequests();
    void checkGUIDChange();
    void dropAddsOfTheArchiveItself();
    void makeTempPath();
    void openStreams();
    void keepOldIndex(std::int64_t indexOffset, std::uint32_t headerLength);

    // The queue builders, in the order prepare() calls them.
    void addExtractOperations();
    void addFileHeaderOperation();
    void addCopyOperations();
    void addAddOperations();
    void addFileIndexOperation();

    // Running and committing.
    bool step();
    // Puts the current operation in its place and starts it; placed is set once it stands
    // where it must begin.
    void startCurrentOperation(bool& placed);
    bool dropAfterFailure();
    void nextOperation();
    void finish();
    void commitInPlace();
    void commitRewrite();
    // An in-place update that cannot be completed: the archive readable with its old entries.
    // header: the old header goes back too.
    void restoreOldVersion(bool header);
    std::int64_t addedDataEnd() const;
    // The transaction is destroyed before it finished: undo what can be undone.
    void abandon() noexcept;

    bool inPlace() const { return modified && !rewrite; }

    // The stream that writes the new version: the temporary file when rewriting.
    std::fstream* writeStream() { return rewrite ? &outputStream : &archiveStream; }
};

}  // namespace KX
