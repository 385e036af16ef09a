/* What the ABI host's cases share: the exports as a host finds them, checks, fixtures. */
#ifndef KX_ABI_HOST_H
#define KX_ABI_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "KX_DOded.h"

/* Every export, looked up by name. The pointer types are the header's, as a host uses them,
   so they carry its calling convention. */
/* clang-format off: one name a line */
#define KX_ALL_EXPORTS(X)               \
    X(KXCreateArchive)                  \
    X(KXCreateTransaction)              \
    X(KXDeleteArchiveFileList)          \
    X(KXDeleteTransaction)              \
    X(KXFileListGetArchivedSize)        \
    X(KXFileListGetFileName)            \
    X(KXFileListGetNumberOfEntries)     \
    X(KXFileListGetOriginalSize)        \
    X(KXGetArchiveFileList)             \
    X(KXGetArchiveGUID)                 \
    X(KXGetLastError)                   \
    X(KXTransactionAddDirectory)        \
    X(KXTransactionAddFile)             \
    X(KXTransactionAddFileUncompressed) \
    X(KXTransactionDelete)              \
    X(KXTransactionExecute)             \
    X(KXTransactionExtractAll)          \
    X(KXTransactionExtractToDir)        \
    X(KXTransactionExtractToFile)       \
    X(KXTransactionFinished)            \
    X(KXTransactionGetErrorProtocol)    \
    X(KXTransactionGetProgress)         \
    X(KXTransactionGetProgressMax)      \
    X(KXTransactionInitialize)          \
    X(KXTransactionRename)              \
    X(KXTransactionSetGUID)             \
    X(KXTransactionStep)
/* clang-format on */

struct Exports {
#define KX_EXPORT_FIELD(name) name##_fn name;
    KX_ALL_EXPORTS(KX_EXPORT_FIELD)
#undef KX_EXPORT_FIELD
};
extern struct Exports kx;

/* An export by name, as the loader found it (for calls through other pointer types). */
void* exportNamed(const char* name);

extern int failures;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

int sameText(const char* actual, const char* expected);
void writeBytes(const char* path, const void* bytes, size_t size);
/* The whole content of a file into buffer; its length, or -1 when it cannot be read. */
long readBytes(const char* path, char* buffer, size_t capacity);
int fileExists(const char* path);
void makeDirectory(const char* path);
/* An archive header (magic and the GUID firstGuidByte, firstGuidByte + 1, ...) followed by
   bytes a header reader must ignore. */
void writeHeaderFixture(const char* path, unsigned char firstGuidByte, int breakMagic);
/* An archive listing "b.txt" (10 bytes stored, 100 delivered) before "A.txt" (7 bytes). */
void writeListFixture(const char* path);

#endif
