// Exports that fill a transaction with requests. Each looks its handles up first, then
// turns its texts into texts, makes the source or sink, and hands the request on.
#include <memory>
#include <string>
#include <vector>

#include "KX_DOded.h"
#include "archive/added_file.h"
#include "archive/target_file.h"
#include "archive/transaction.h"
#include "doded/failure.h"
#include "doded/handle_table.h"
#include "doded/messages.h"
#include "doded/state.h"

using namespace Doded;

namespace {

// Backs both the compressed and the uncompressed export. The source is opened before archivedName
// is checked, so a failure on sourcePath is the one reported when both are bad, and a null name
// still closes the opened source on the way out.
int32_t addFile(uint32_t transaction, const char* archivedName, const char* sourcePath,
                bool compress) noexcept {
    return guarded<int32_t>(0, [&] {
        KX::Transaction& t = *lookUpTransaction(transaction);
        auto source = KX::openAddedFile(textArgument(sourcePath));
        const std::string name = textArgument(archivedName);
        // Ownership passes with release(): addFile frees the source itself when it refuses the
        // request, so nothing here may touch it afterwards.
        t.addFile(name, source.release(), compress);
        return 1;
    });
}

}  // namespace

extern "C" KX_API int32_t KX_CALL KXTransactionAddFile(uint32_t transaction,
                                                       const char* archivedName,
                                                       const char* sourcePath) {
    return addFile(transaction, archivedName, sourcePath, true);
}

extern "C" KX_API int32_t KX_CALL KXTransactionAddFileUncompressed(uint32_t transaction,
                                                                   const char* archivedName,
                                                                   const char* sourcePath) {
    return addFile(transaction, archivedName, sourcePath, false);
}

extern "C" KX_API int32_t KX_CALL KXTransactionAddDirectory(uint32_t transaction,
                                                            const char* directory,
                                                            unsigned char recursive,
                                                            const char* namePrefix) {
    return guarded<int32_t>(0, [&] {
        KX::Transaction& t = *lookUpTransaction(transaction);
        // Null is refused for the prefix as for any text, so a host that wants none passes an
        // empty string. Both texts are converted before addDirectory runs, so a null one queues
        // nothing.
        const std::string prefix = textArgument(namePrefix);
        t.addDirectory(textArgument(directory), recursive != 0, prefix);
        return 1;
    });
}

extern "C" KX_API int32_t KX_CALL KXTransactionDelete(uint32_t transaction,
                                                      const char* archivedName) {
    return guarded<int32_t>(0, [&] {
        KX::Transaction& t = *lookUpTransaction(transaction);
        // Success means the request is queued. A name the archive does not hold still returns 1
        // here, because names are checked when the transaction is initialized.
        t.deleteFile(textArgument(archivedName));
        return 1;
    });
}

extern "C" KX_API int32_t KX_CALL KXTransactionRename(uint32_t transaction, const char* oldName,
                                                      const char* newName) {
    return guarded<int32_t>(0, [&] {
        KX::Transaction& t = *lookUpTransaction(transaction);
        // Converted in its own statement so that oldName is checked first; within one argument
        // list the order of evaluation would be unspecified.
        const std::string from = textArgument(oldName);
        t.renameFile(from, textArgument(newName));
        return 1;
    });
}

extern "C" KX_API int32_t KX_CALL KXTransactionExtractToFile(uint32_t transaction,
                                                             const char* archivedName,
                                                             const char* targetPath) {
    return guarded<int32_t>(0, [&] {
        KX::Transaction& t = *lookUpTransaction(transaction);
        const std::string target = textArgument(targetPath);
        // Must stay ahead of openTargetFile, which empties the file: if the target were the
        // archive itself, its content would be lost, and on an initialized transaction the file
        // would be emptied for a request that is then refused.
        t.checkExtractTarget(target);
        // From here on the target exists and is empty, even if a null archivedName then fails the
        // call. The queued sink holds no open file: FileSink closes its stream after the trial
        // opening and opens it again at the first write.
        auto sink = KX::openTargetFile(target);
        const std::string name = textArgument(archivedName);
        t.extractFile(name, sink.release());
        return 1;
    });
}

extern "C" KX_API int32_t KX_CALL KXTransactionExtractToDir(uint32_t transaction,
                                                            const char* archivedName,
                                                            const char* targetDirectory,
                                                            unsigned char keepDirectories) {
    return guarded<int32_t>(0, [&] {
        KX::Transaction& t = *lookUpTransaction(transaction);
        // A list of one name, so that a single file takes the same way to its target path as a
        // group does.
        const std::vector<std::string> names{textArgument(archivedName)};
        // With keepDirectories 0, "maps/a.txt" goes directly into targetDirectory as a.txt; with
        // any other value it goes into a subdirectory maps, created during this call.
        t.extractToDirectory(names, textArgument(targetDirectory), keepDirectories != 0);
        return 1;
    });
}

extern "C" KX_API int32_t KX_CALL KXTransactionExtractAll(uint32_t transaction, uint32_t fileList,
                                                          const char* targetDirectory,
                                                          unsigned char keepDirectories) {
    return guarded<int32_t>(0, [&] {
        // Both handles are looked up before either is reported, the transaction's first.
        const auto foundTransaction = transactions.find(transaction);
        const auto foundList = fileLists.find(fileList);
        if (foundTransaction == transactions.end()) throw CallFailure(Messages::noSuchTransaction);
        if (foundList == fileLists.end()) throw CallFailure(Messages::noSuchFileList);
        const KX::FileList& list = foundList->second;
        // The list is passed by const reference and stays filed under its handle until the host
        // deletes it. The target directory's text is checked only after both handles have been
        // found.
        foundTransaction->second->extractToDirectory(list, textArgument(targetDirectory),
                                                     keepDirectories != 0);
        return 1;
    });
}
