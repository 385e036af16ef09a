/*
 * KX_DOded: many files inside one archive file, changed through transactions.
 *
 * All texts are 8-bit, NUL-terminated and passed byte for byte. Texts returned by the
 * library belong to it: never free them, and copy them before they are replaced (see each
 * function). Handles are unsigned 32-bit numbers; 0 never names anything. Flags are one
 * byte: only the lowest byte of the argument counts. Status results are 1 for success and
 * 0 for failure (the step and finished queries return -1 on failure); after a failure,
 * KXGetLastError tells why. Calls must not overlap: the library takes no lock.
 */
#ifndef KX_DODED_H
#define KX_DODED_H

#include <stdint.h>

#include "KX_DOded_version.h"

#if defined(_WIN32)
#define KX_CALL __cdecl
#if defined(KX_DODED_BUILD)
#define KX_API
#else
#define KX_API __declspec(dllimport)
#endif
#else
#define KX_CALL
#define KX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Archives and file lists */
KX_API int32_t KX_CALL KXCreateArchive(const char* archivePath);
KX_API const char* KX_CALL KXGetArchiveGUID(const char* archivePath);
KX_API uint32_t KX_CALL KXGetArchiveFileList(const char* archivePath);
KX_API uint32_t KX_CALL KXDeleteArchiveFileList(uint32_t fileList);
KX_API uint32_t KX_CALL KXFileListGetNumberOfEntries(uint32_t fileList);
KX_API const char* KX_CALL KXFileListGetFileName(uint32_t fileList, uint32_t index);
KX_API uint32_t KX_CALL KXFileListGetOriginalSize(uint32_t fileList, uint32_t index);
KX_API uint32_t KX_CALL KXFileListGetArchivedSize(uint32_t fileList, uint32_t index);

/* Transaction lifecycle and running */
KX_API uint32_t KX_CALL KXCreateTransaction(const char* archivePath, int32_t compressionLevel,
                                            unsigned char rewrite, unsigned char keepOldVersion);
KX_API uint32_t KX_CALL KXDeleteTransaction(uint32_t transaction);
KX_API int32_t KX_CALL KXTransactionSetGUID(uint32_t transaction, const char* guidText);
KX_API int32_t KX_CALL KXTransactionInitialize(uint32_t transaction);
KX_API int32_t KX_CALL KXTransactionStep(uint32_t transaction);
KX_API int32_t KX_CALL KXTransactionExecute(uint32_t transaction);
KX_API int32_t KX_CALL KXTransactionFinished(uint32_t transaction);
KX_API uint32_t KX_CALL KXTransactionGetProgress(uint32_t transaction);
KX_API uint32_t KX_CALL KXTransactionGetProgressMax(uint32_t transaction);
KX_API const char* KX_CALL KXTransactionGetErrorProtocol(uint32_t transaction);

/* Transaction requests */
KX_API int32_t KX_CALL KXTransactionAddFile(uint32_t transaction, const char* archivedName,
                                            const char* sourcePath);
KX_API int32_t KX_CALL KXTransactionAddFileUncompressed(uint32_t transaction,
                                                        const char* archivedName,
                                                        const char* sourcePath);
KX_API int32_t KX_CALL KXTransactionAddDirectory(uint32_t transaction, const char* directory,
                                                 unsigned char recursive, const char* namePrefix);
KX_API int32_t KX_CALL KXTransactionDelete(uint32_t transaction, const char* archivedName);
KX_API int32_t KX_CALL KXTransactionRename(uint32_t transaction, const char* oldName,
                                           const char* newName);
KX_API int32_t KX_CALL KXTransactionExtractToFile(uint32_t transaction, const char* archivedName,
                                                  const char* targetPath);
KX_API int32_t KX_CALL KXTransactionExtractToDir(uint32_t transaction, const char* archivedName,
                                                 const char* targetDirectory,
                                                 unsigned char keepDirectories);
KX_API int32_t KX_CALL KXTransactionExtractAll(uint32_t transaction, uint32_t fileList,
                                               const char* targetDirectory,
                                               unsigned char keepDirectories);

/* Errors */
KX_API const char* KX_CALL KXGetLastError(void);

#ifdef __cplusplus
}
#endif

#endif /* KX_DODED_H */
