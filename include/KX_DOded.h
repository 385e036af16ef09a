/*
 * KX_DOded: many files inside one archive file, changed through transactions.
 *
 * Texts. All texts are 8-bit, NUL-terminated and passed byte for byte. Texts returned by
 * the library belong to it: never free them. Each function that returns one says how long
 * it stays valid; copy it if it is needed for longer.
 *
 * Handles are unsigned 32-bit numbers; 0 never names anything. A new handle is the smallest
 * free number from 1; transactions and file lists are numbered apart.
 *
 * Flags are one byte: only the lowest byte of the argument counts, and any non-zero value
 * is true.
 *
 * Failures. Status results are 1 for success and 0 for failure; KXTransactionStep and
 * KXTransactionFinished return -1 on failure. A function that "sets the last error" leaves a
 * text for KXGetLastError when it fails, and a later success does not clear it. Calls that
 * take a handle look it up before anything else. Besides the texts listed with each
 * function, every function that sets the last error can leave:
 *   "Null pointer passed as a text argument."  for a null pointer in place of any text;
 *   the C++ library's text for exhausted memory  ("std::bad_alloc" with GCC's library);
 *   "Unknown error."  for a failure that comes without a text.
 * Where a text below is followed by "and the path", the path is the one given; texts from
 * the C++ file-system library begin with "filesystem error: " and name the operating
 * system's reason and the paths concerned.
 *
 * Calls must not overlap: the library takes no lock.
 *
 * Hosts that load the library at run time (LoadLibrary and GetProcAddress, dlopen and dlsym)
 * find a pointer type for each export here: the export's name followed by _fn.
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
/*
 * Creates an empty archive at archivePath with a new random GUID; an existing file of that
 * name is replaced. Returns 1, or 0 on failure. Sets the last error: "Could not open file
 * for output." (the file cannot be created, e.g. its directory is missing, or the path names
 * a directory, a pipe or a device), "Could not write archive file." or "Could not get random
 * bytes for a new GUID." (the system's entropy source cannot be read).
 */

KX_API const char* KX_CALL KXGetArchiveGUID(const char* archivePath);
/*
 * Reads the GUID from the header of the archive at archivePath. Returns it as 35 lowercase
 * characters, e.g. "03020100-0504-0706-08090a0b0c0d0e0f", or null on failure. The text
 * stays valid until the next successful KXGetArchiveGUID; a failing call leaves it as it
 * was. Sets the last error: "Could not open archive file." (also for a path that names no
 * regular file, or a read error), "Zlib Error: " and the reason
 * (zlib's, or "Unexpected end of input."), or "Invalid KX archive header.".
 */

KX_API uint32_t KX_CALL KXGetArchiveFileList(const char* archivePath);
/*
 * Reads the file index of the archive at archivePath into a snapshot: its entries in
 * case-insensitive name order (A to Z only), numbered from 0. Later changes to the archive
 * do not show in it. Returns the list's handle, or 0 on failure. The number of entries has
 * no limit but memory. Sets the last error: "Could not open the archive.", "No valid file
 * index offset.", "Zlib error when uncompressing file index: " and the reason, "No valid
 * file index found.", "Input error in file index." or "Too many filelists.".
 */

KX_API uint32_t KX_CALL KXDeleteArchiveFileList(uint32_t fileList);
/*
 * Releases the list fileList and with it every name it returned. Returns the number of
 * lists released: 1, or 0 when fileList names none. Cannot fail; never sets the last error.
 */

KX_API uint32_t KX_CALL KXFileListGetNumberOfEntries(uint32_t fileList);
/*
 * Returns the number of entries of the list fileList, or 0 when fileList names none.
 * Never sets the last error.
 */

KX_API const char* KX_CALL KXFileListGetFileName(uint32_t fileList, uint32_t index);
/*
 * Returns the archived name of entry index (from 0) of the list fileList, with '\' between
 * levels, or null when fileList names no list or index is not below its number of entries.
 * The text stays valid until the list is released. Never sets the last error.
 */

KX_API uint32_t KX_CALL KXFileListGetOriginalSize(uint32_t fileList, uint32_t index);
/*
 * Returns the number of bytes an extraction of entry index delivers, or 0 when fileList
 * names no list or index is out of range (as for an empty file). Never sets the last error.
 */

KX_API uint32_t KX_CALL KXFileListGetArchivedSize(uint32_t fileList, uint32_t index);
/*
 * Returns the number of bytes entry index takes inside the archive, or 0 when fileList
 * names no list or index is out of range. Never sets the last error.
 */

/* Transaction lifecycle and running */

KX_API uint32_t KX_CALL KXCreateTransaction(const char* archivePath, int32_t compressionLevel,
                                            unsigned char rewrite, unsigned char keepOldVersion);
/*
 * Starts a transaction on the archive at archivePath. Touches no file: the archive must
 * exist (KXCreateArchive makes one) when the transaction is initialized.
 *
 * compressionLevel is zlib's, for the files added with KXTransactionAddFile: -1 for zlib's
 * default (6), 0 to store the bytes as they are, 1 (fastest) to 9 (smallest). Any other
 * level is accepted here, but then every such add fails when it runs, each with the line
 * "Adding <name>: Exception was raised when running operation." in the error protocol.
 *
 * With rewrite, a complete new version of the archive is written beside it and renamed into
 * its place even when an update in place would do (a delete always rewrites). With
 * keepOldVersion, which implies rewrite, the old version stays as a backup "<archive>.N",
 * the first free N of 0 to 999.
 *
 * Returns the transaction's handle, or 0 on failure. Sets the last error: "Too many
 * transactions.".
 */

KX_API uint32_t KX_CALL KXDeleteTransaction(uint32_t transaction);
/*
 * Releases the transaction. An unfinished one is abandoned: an update in place that has
 * begun to write gives the archive its old index back, so it keeps its old entries; an
 * unfinished rewrite removes its temporary file and leaves the archive untouched.
 * Extraction targets stay as far as they got. Unloading the library abandons every open
 * transaction the same way. Returns the number of transactions released: 1, or 0 when
 * transaction names none. Cannot fail; never sets the last error.
 */

KX_API int32_t KX_CALL KXTransactionSetGUID(uint32_t transaction, const char* guidText);
/*
 * Requests that the archive get the GUID guidText, 35 characters in the form
 * KXGetArchiveGUID returns (hexadecimal digits of either case). Returns 1, or 0 on failure.
 * Sets the last error: "Transaction does not exist.", "Transaction already initialized." or
 * "Invalid GUID provided.".
 */

KX_API int32_t KX_CALL KXTransactionInitialize(uint32_t transaction);
/*
 * Reads the archive, checks the requests against it and queues the work; after this no
 * request is accepted. A request that does not fit is dropped with a line in the error
 * protocol, and the call still succeeds:
 *   "Deleting <name>: This file entry does not exist."
 *   "Renaming <old name>: This file entry does not exist."
 *   "Renaming <old name>: This file entry name is too long."  (new name over 255 bytes)
 *   "Adding <name>: This file entry name is too long."
 *   "Adding <name>: This file entry already exists."  (in the archive or added twice)
 *   "Adding <name>: The archive cannot be added to itself in place."
 *   "Extracting <name>: This file entry does not exist."
 * Returns 1, or 0 on failure; a transaction whose initialization failed cannot run.
 * Sets the last error: "Transaction does not exist.", "Transaction already initialized.",
 * the texts of KXGetArchiveGUID and of KXGetArchiveFileList for an archive that cannot be
 * read, or "Could not open archive file." (also when no temporary file can be created for
 * a rewrite).
 */

KX_API int32_t KX_CALL KXTransactionStep(uint32_t transaction);
/*
 * Does one bounded piece of the queued work; call it until KXTransactionFinished returns 1.
 * A failed step may be retried: the operation at work starts again from where it began.
 * The last step commits, and only once every byte is on the device: an update in place
 * syncs the archive; a rewrite syncs the new version, links the old one to its backup name,
 * renames the new version over the archive, syncs the directory and removes the backup
 * unless the old version is kept. A backup that cannot be removed leaves the line
 * "<backup>: Could not delete old archive version." in the error protocol. When the commit
 * fails the transaction is finished, and every further step fails with the same text.
 *
 * Returns 1 when an operation ended (or the transaction is finished), 0 when the current
 * one needs more steps, -1 on failure. An add or an extraction that fails while running (a
 * source that cannot be read completely or shrank since the request, a target that cannot
 * be written or closed) is dropped with the line "Adding <name>: Exception was raised when
 * running operation." (or "Extracting ...") in the error protocol, and the step succeeds.
 * Sets the last error:
 *   "Transaction does not exist."
 *   "Transaction hasn't been initialized."
 *   "Transaction initialization failed."
 *   "Operating on <name> (<operation number>) blew. Sorry."  the copy, header, index or seek
 *       at work failed; it is recorded in the error protocol and tried again by every further
 *       step; in place, the archive keeps its old index meanwhile
 *   "Could not write archive file."  the finished version could not be closed or synced
 *   "Could not write archive file. The archive keeps its old entries only."  in place, the
 *       old index could only be put back over the added data; the transaction cannot go on
 *   "Could not replace old archive version with the new one. The new archive version is
 *       stored at <temporary file>"
 */

KX_API int32_t KX_CALL KXTransactionExecute(uint32_t transaction);
/*
 * Initializes the transaction and steps it to the end. Returns 1, or 0 on failure. Sets the
 * last error with the texts of KXTransactionInitialize and KXTransactionStep.
 */

KX_API int32_t KX_CALL KXTransactionFinished(uint32_t transaction);
/*
 * Returns 1 when the transaction is finished, 0 when not (also before initialization), -1
 * on failure. A transaction whose commit failed is finished too: whether the work succeeded
 * shows in the result of the call that finished it (and of every step after it). Sets the
 * last error: "Transaction does not exist.".
 */

KX_API uint32_t KX_CALL KXTransactionGetProgress(uint32_t transaction);
/*
 * Returns the bytes of work done so far, or 0 on failure. Sets the last error: "Transaction
 * does not exist.".
 */

KX_API uint32_t KX_CALL KXTransactionGetProgressMax(uint32_t transaction);
/*
 * Returns the bytes of all queued work, known after initialization (0 before), or 0 on
 * failure. Sets the last error: "Transaction does not exist.".
 */

KX_API const char* KX_CALL KXTransactionGetErrorProtocol(uint32_t transaction);
/*
 * Returns the transaction's error protocol: empty when there is none, otherwise
 * "ERROR PROTOCOL" and a newline, then one line per problem, each ended by a newline, in the
 * order they arose. Returns null on failure. The text stays valid until the next successful
 * KXTransactionGetErrorProtocol, for this or any other transaction; releasing the
 * transaction does not end it. Sets the last error: "Transaction does not exist.".
 */

/* Transaction requests. Each is accepted only before initialization; afterwards it fails
   with "Transaction already initialized.". Names are archived names: up to 255 bytes, '\'
   between levels, compared without regard to the case of A to Z. */

KX_API int32_t KX_CALL KXTransactionAddFile(uint32_t transaction, const char* archivedName,
                                            const char* sourcePath);
/*
 * Requests that the file sourcePath be added as archivedName, deflated at the transaction's
 * level. The file is opened and measured now and read when the add runs. Returns 1, or 0 on
 * failure. Sets the last error: "Transaction does not exist.", "Couldn't open file " and the
 * path (also for a directory, a pipe or a device, which are refused without being opened),
 * "File is too large: " and the path (4 GiB or more), or "Transaction already
 * initialized.".
 */

KX_API int32_t KX_CALL KXTransactionAddFileUncompressed(uint32_t transaction,
                                                        const char* archivedName,
                                                        const char* sourcePath);
/*
 * As KXTransactionAddFile, but the file is stored as it is, whatever the level.
 */

KX_API int32_t KX_CALL KXTransactionAddDirectory(uint32_t transaction, const char* directory,
                                                 unsigned char recursive, const char* namePrefix);
/*
 * Requests one add (deflated) for every file of directory, and with recursive for every file
 * below it, named namePrefix, '\' (unless namePrefix is empty or ends in one) and the path
 * below directory with '\' between levels. Every file is opened and measured now. Links to
 * directories are not followed; pipes, sockets and devices are skipped. Returns 1, or 0 on
 * failure; the adds requested before a failure stay requested. Sets the last error:
 * "Transaction does not exist.", "Supplied path is not a valid directory.", "Failed to read
 * the directory contents: " and a file-system error, the texts of KXTransactionAddFile.
 */

KX_API int32_t KX_CALL KXTransactionDelete(uint32_t transaction, const char* archivedName);
/*
 * Requests that the entry archivedName be deleted. A delete always writes a new version of
 * the archive. Returns 1, or 0 on failure. Sets the last error: "Transaction does not
 * exist." or "Transaction already initialized.".
 */

KX_API int32_t KX_CALL KXTransactionRename(uint32_t transaction, const char* oldName,
                                           const char* newName);
/*
 * Requests that the entry oldName be called newName. Returns 1, or 0 on failure. Sets the
 * last error: "Transaction does not exist." or "Transaction already initialized.".
 */

KX_API int32_t KX_CALL KXTransactionExtractToFile(uint32_t transaction, const char* archivedName,
                                                  const char* targetPath);
/*
 * Requests that the entry archivedName be extracted into the file targetPath, which is
 * created (or emptied) now, once the transaction is known to take requests and targetPath
 * is known not to be the archive itself (under any name or link). Returns 1, or 0 on
 * failure. Sets the last error: "Transaction does not exist.", "Transaction already
 * initialized.", "The target is the archive itself: " and the path, or "Could not open
 * file " and the path.
 */

KX_API int32_t KX_CALL KXTransactionExtractToDir(uint32_t transaction, const char* archivedName,
                                                 const char* targetDirectory,
                                                 unsigned char keepDirectories);
/*
 * Requests that the entry archivedName be extracted into targetDirectory (empty: the current
 * directory): under the last level of its name, or with keepDirectories under all its
 * levels, whose directories are created now. No level of the name may break the Windows name
 * rule, and no name places a file outside targetDirectory; on Windows no level may be a
 * device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$, with or
 * without an extension). The target file is created now. Returns 1, or 0 on failure. Sets
 * the last error: "Transaction does not exist.", "Could not get base filename." (without
 * keepDirectories), "Could not create directory structure: " and a file-system error (with
 * keepDirectories), "Transaction already initialized.", "The target is the archive itself: "
 * and the target path, or "Could not open " and the target path.
 */

KX_API int32_t KX_CALL KXTransactionExtractAll(uint32_t transaction, uint32_t fileList,
                                               const char* targetDirectory,
                                               unsigned char keepDirectories);
/*
 * As KXTransactionExtractToDir for every entry of the list fileList. Both handles are
 * looked up first; the entries requested before a failure stay requested. Returns 1, or 0
 * on failure. Sets the last error: "Transaction does not exist.", "File list does not
 * exist.", and the texts of KXTransactionExtractToDir.
 */

/* Errors */

KX_API const char* KX_CALL KXGetLastError(void);
/*
 * Returns the text of the latest failure of any function that sets the last error; empty
 * before the first. Never null and cannot fail. The text stays valid until the next failing
 * call.
 */

/* Pointer types for hosts that look the exports up at run time, e.g.
   KXCreateTransaction_fn createTransaction =
       (KXCreateTransaction_fn)dlsym(library, "KXCreateTransaction"); */

typedef int32_t(KX_CALL* KXCreateArchive_fn)(const char* archivePath);
typedef const char*(KX_CALL* KXGetArchiveGUID_fn)(const char* archivePath);
typedef uint32_t(KX_CALL* KXGetArchiveFileList_fn)(const char* archivePath);
typedef uint32_t(KX_CALL* KXDeleteArchiveFileList_fn)(uint32_t fileList);
typedef uint32_t(KX_CALL* KXFileListGetNumberOfEntries_fn)(uint32_t fileList);
typedef const char*(KX_CALL* KXFileListGetFileName_fn)(uint32_t fileList, uint32_t index);
typedef uint32_t(KX_CALL* KXFileListGetOriginalSize_fn)(uint32_t fileList, uint32_t index);
typedef uint32_t(KX_CALL* KXFileListGetArchivedSize_fn)(uint32_t fileList, uint32_t index);
typedef uint32_t(KX_CALL* KXCreateTransaction_fn)(const char* archivePath, int32_t compressionLevel,
                                                  unsigned char rewrite,
                                                  unsigned char keepOldVersion);
typedef uint32_t(KX_CALL* KXDeleteTransaction_fn)(uint32_t transaction);
typedef int32_t(KX_CALL* KXTransactionSetGUID_fn)(uint32_t transaction, const char* guidText);
typedef int32_t(KX_CALL* KXTransactionInitialize_fn)(uint32_t transaction);
typedef int32_t(KX_CALL* KXTransactionStep_fn)(uint32_t transaction);
typedef int32_t(KX_CALL* KXTransactionExecute_fn)(uint32_t transaction);
typedef int32_t(KX_CALL* KXTransactionFinished_fn)(uint32_t transaction);
typedef uint32_t(KX_CALL* KXTransactionGetProgress_fn)(uint32_t transaction);
typedef uint32_t(KX_CALL* KXTransactionGetProgressMax_fn)(uint32_t transaction);
typedef const char*(KX_CALL* KXTransactionGetErrorProtocol_fn)(uint32_t transaction);
typedef int32_t(KX_CALL* KXTransactionAddFile_fn)(uint32_t transaction, const char* archivedName,
                                                  const char* sourcePath);
typedef int32_t(KX_CALL* KXTransactionAddFileUncompressed_fn)(uint32_t transaction,
                                                              const char* archivedName,
                                                              const char* sourcePath);
typedef int32_t(KX_CALL* KXTransactionAddDirectory_fn)(uint32_t transaction, const char* directory,
                                                       unsigned char recursive,
                                                       const char* namePrefix);
typedef int32_t(KX_CALL* KXTransactionDelete_fn)(uint32_t transaction, const char* archivedName);
typedef int32_t(KX_CALL* KXTransactionRename_fn)(uint32_t transaction, const char* oldName,
                                                 const char* newName);
typedef int32_t(KX_CALL* KXTransactionExtractToFile_fn)(uint32_t transaction,
                                                        const char* archivedName,
                                                        const char* targetPath);
typedef int32_t(KX_CALL* KXTransactionExtractToDir_fn)(uint32_t transaction,
                                                       const char* archivedName,
                                                       const char* targetDirectory,
                                                       unsigned char keepDirectories);
typedef int32_t(KX_CALL* KXTransactionExtractAll_fn)(uint32_t transaction, uint32_t fileList,
                                                     const char* targetDirectory,
                                                     unsigned char keepDirectories);
typedef const char*(KX_CALL* KXGetLastError_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* KX_DODED_H */
