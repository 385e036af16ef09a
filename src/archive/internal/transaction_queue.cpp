// Turning the checked requests into the operation queue, front first: extracts, then (when
// the archive is written) the header, the copies or the seek, the adds and the index.
#include <memory>
#include <vector>

#include "archive/internal/op_add.h"
#include "archive/internal/op_copy.h"
#include "archive/internal/op_extract.h"
#include "archive/internal/op_file_head.h"
#include "archive/internal/op_file_index.h"
#include "archive/internal/seek_before_index.h"
#include "archive/internal/transaction_impl.h"

namespace KX {

// Each builder appends to one queue that runs later from the front, so the order of the calls is
// the order of the work on disk. Extracts look names up in entries and must be queued before the
// copy step empties it. The operations hold pointers to this object's streams and to newEntries,
// so both must stay put until the queue has run.
void Transaction::Impl::addExtractOperations() {
    for (const ExtractRequest& request : extractRequests) {
        const auto found = findEntry(Internal::Extract, request.name);
        if (found == entries.end()) continue;
        operations.push_back(
            std::make_shared<Internal::OpExtract>(&archiveStream, *found, request.sink));
        progressMax += found->archivedSize;
    }
    extractRequests.clear();
}

// An in-place update that keeps its GUID queues nothing here, and the old header stays untouched.
void Transaction::Impl::addFileHeaderOperation() {
    if (newGuid.empty()) newGuid = guid;
    if (rewrite) {
        operations.push_back(std::make_shared<Internal::OpFileHead>(&outputStream, newGuid));
    } else if (newGuid != guid) {
        operations.push_back(std::make_shared<Internal::OpFileHead>(&archiveStream, newGuid));
    }
}

void Transaction::Impl::addCopyOperations() {
    if (rewrite) {
        for (const Internal::FileEntry& entry : entries) {
            operations.push_back(std::make_shared<Internal::OpCopy>(&archiveStream, &outputStream,
                                                                    entry, &newEntries));
            progressMax += entry.archivedSize;
        }
    } else {
        // Old data stays where it lies, so its entries carry over at once; with 5 of them,
        // addedDataEnd() looks for added data from index 5 on.
        newEntries = entries;
        oldEntryCount = newEntries.size();
    }
    entries = std::vector<Internal::FileEntry>();
}

void Transaction::Impl::addAddOperations() {
    // Needed even without adds: after a mere rename, the new index still has to be written at the
    // right place.
    if (!rewrite) operations.push_back(std::make_shared<Internal::SeekBeforeIndex>(&archiveStream));
    for (const AddRequest& request : addRequests) {
        // An add queued uncompressed is stored as level 0 stores it: the bytes unchanged.
        const std::int32_t level = request.compress ? compressionLevel : 0;
        operations.push_back(std::make_shared<Internal::OpAdd>(writeStream(), request.name,
                                                               request.source, &newEntries, level));
        progressMax += request.source->size();
    }
    addRequests.clear();
}

// Must be queued last: newEntries is passed by pointer because the adds have not run yet.
void Transaction::Impl::addFileIndexOperation() {
    operations.push_back(std::make_shared<Internal::OpFileIndex>(writeStream(), &newEntries));
}

}  // namespace KX
