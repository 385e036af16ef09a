/*
 * A host built against an installed KX_DOded in the ways the README shows: through the CMake
 * package, through pkg-config or through the import library. It checks that the header it was
 * compiled with fits the library it runs with, then makes, fills and lists an archive in the
 * directory given. Usage: kx_consumer <work directory>
 */
#include <stdio.h>
#include <string.h>

#include "KX_DOded.h"

#if defined(_WIN32)
#include <windows.h>
#endif

/* Tests an installed library from the outside: first that its version data agree, then one round
   of creating, filling and listing an archive in the work directory. A failed CHECK adds to this
   counter and the run goes on, so one run can report several problems. main turns the count into
   exit code 0 or 1, and uses 2 when the arguments are wrong or the source file cannot be written. */
static int failures;

/* Unlike assert, this stays active under NDEBUG, which matters because the conditions do real
   work, such as creating the archive. The do/while makes it a single statement. */
#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

#define KX_TEXT(x) #x
/* The arguments are expanded before KX_TEXT turns them into text, so macros standing for 1, 2 and
   3 give "1.2.3" and not their own names. */
#define KX_NUMBERS_TEXT(major, minor, patch) KX_TEXT(major) "." KX_TEXT(minor) "." KX_TEXT(patch)

#if defined(_WIN32)
/* The version resource of the DLL this process loaded must be the version of the header. */
static void checkVersionResource(void) {
    static char data[8192];
    char path[MAX_PATH];
    DWORD ignored = 0;
    VS_FIXEDFILEINFO* fixed = NULL;
    char* text = NULL;
    UINT length = 0;
    /* Finds a module that is already loaded and loads nothing, so the result is NULL if the
       library runs under another file name. */
    HMODULE module = GetModuleHandleA("KX_DOded.dll");
    CHECK(module != NULL && GetModuleFileNameA(module, path, sizeof path) != 0);
    CHECK(GetFileVersionInfoSizeA(path, &ignored) <= sizeof data);
    if (!GetFileVersionInfoA(path, 0, sizeof data, data)) {
        fprintf(stderr, "%s carries no version resource\n", path);
        ++failures;
        return;
    }
    /* The returned pointers lead into data, so nothing is freed and data must stay in place while
       they are used. */
    CHECK(VerQueryValueA(data, "\\", (void**)&fixed, &length) && length >= sizeof *fixed);
    if (fixed != NULL) {
        /* Each 32-bit half packs two numbers: major above minor, then patch in the upper word of
           the second half. */
        CHECK(HIWORD(fixed->dwFileVersionMS) == KX_DODED_VERSION_MAJOR);
        CHECK(LOWORD(fixed->dwFileVersionMS) == KX_DODED_VERSION_MINOR);
        CHECK(HIWORD(fixed->dwFileVersionLS) == KX_DODED_VERSION_PATCH);
        CHECK(fixed->dwFileType == VFT_DLL);
    }
    CHECK(VerQueryValueA(data, "\\StringFileInfo\\040904B0\\FileVersion", (void**)&text, &length) &&
          strcmp(text, KX_DODED_VERSION) == 0);
    CHECK(VerQueryValueA(data, "\\StringFileInfo\\040904B0\\FileDescription", (void**)&text,
                         &length) &&
          strlen(text) > 0);
}
#endif

int main(int argc, char** argv) {
    char archive[1024];
    char source[1024];
    FILE* file;
    uint32_t transaction;
    uint32_t list;
    if (argc != 2) {
        fprintf(stderr, "usage: kx_consumer <work directory>\n");
        return 2;
    }
    /* The header states its version twice, as text and as numbers; this catches a change made to
       only one. */
    CHECK(strcmp(KX_DODED_VERSION, KX_NUMBERS_TEXT(KX_DODED_VERSION_MAJOR, KX_DODED_VERSION_MINOR,
                                                   KX_DODED_VERSION_PATCH)) == 0);
#if defined(_WIN32)
    checkVersionResource();
#endif

    snprintf(archive, sizeof archive, "%s/consumer.kx", argv[1]);
    snprintf(source, sizeof source, "%s/a.txt", argv[1]);
    file = fopen(source, "wb");
    /* fclose is checked too, since buffered bytes may reach the disk only there. */
    if (file == NULL || fputs("consumer bytes", file) < 0 || fclose(file) != 0) {
        fprintf(stderr, "cannot write %s\n", source);
        return 2;
    }
    CHECK(KXCreateArchive(archive) == 1);
    transaction = KXCreateTransaction(archive, 9, 0, 0);
    CHECK(KXTransactionAddFile(transaction, "dir\\a.txt", source) == 1);
    CHECK(KXTransactionExecute(transaction) == 1);
    /* Execute can return 1 although an entry failed, so only an empty protocol shows that the file
       went in. */
    CHECK(strcmp(KXTransactionGetErrorProtocol(transaction), "") == 0);
    KXDeleteTransaction(transaction);

    list = KXGetArchiveFileList(archive);
    CHECK(KXFileListGetNumberOfEntries(list) == 1);
    CHECK(KXFileListGetFileName(list, 0) != NULL &&
          strcmp(KXFileListGetFileName(list, 0), "dir\\a.txt") == 0);
    /* "consumer bytes" has 14 characters; fputs writes no terminator and binary mode changes
       nothing. */
    CHECK(KXFileListGetOriginalSize(list, 0) == 14);
    KXDeleteArchiveFileList(list);
    if (failures == 0) printf("KX_DOded %s works\n", KX_DODED_VERSION);
    return failures == 0 ? 0 : 1;
}
