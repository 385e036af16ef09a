/*
 * A host program that loads the built library at run time, looks the exports up by name
 * and checks what a host sees. Each case runs in its own process (the library's state is
 * process-wide): abi_host <library> <case>. Files are made in the current directory.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "KX_DOded.h"

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Library;
static Library openLibrary(const char* path) { return LoadLibraryA(path); }
static void* findExport(Library library, const char* name) {
    return (void*)GetProcAddress(library, name);
}
static void closeLibrary(Library library) { FreeLibrary(library); }
#else
#include <dlfcn.h>
typedef void* Library;
static Library openLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* findExport(Library library, const char* name) { return dlsym(library, name); }
static void closeLibrary(Library library) { dlclose(library); }
#endif

typedef const char*(KX_CALL* GetLastErrorFn)(void);
typedef const char*(KX_CALL* GetArchiveGUIDFn)(const char*);
typedef int32_t(KX_CALL* CreateArchiveFn)(const char*);
typedef uint32_t(KX_CALL* GetArchiveFileListFn)(const char*);
typedef uint32_t(KX_CALL* HandleQueryFn)(uint32_t);
typedef uint32_t(KX_CALL* EntrySizeFn)(uint32_t, uint32_t);
typedef const char*(KX_CALL* EntryNameFn)(uint32_t, uint32_t);

static GetLastErrorFn getLastError;
static GetArchiveGUIDFn getArchiveGUID;
static CreateArchiveFn createArchive;
static GetArchiveFileListFn getArchiveFileList;
static HandleQueryFn deleteArchiveFileList;
static HandleQueryFn fileListGetNumberOfEntries;
static EntryNameFn fileListGetFileName;
static EntrySizeFn fileListGetOriginalSize;
static EntrySizeFn fileListGetArchivedSize;

static int failures;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                    #condition);                                            \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

static int sameText(const char* actual, const char* expected) {
    if (actual == NULL) {
        fprintf(stderr, "  got a null pointer, expected \"%s\"\n", expected);
        return 0;
    }
    if (strcmp(actual, expected) != 0) {
        fprintf(stderr, "  got \"%s\", expected \"%s\"\n", actual, expected);
        return 0;
    }
    return 1;
}

static void writeBytes(const char* path, const void* bytes, size_t size) {
    FILE* file = fopen(path, "wb");
    if (file == NULL || fwrite(bytes, 1, size, file) != size) {
        fprintf(stderr, "cannot write fixture %s\n", path);
        exit(2);
    }
    fclose(file);
}

/* An archive header: the magic and the GUID 00 01 .. 0F as one zlib stream, followed by
   bytes that a reader of the header must ignore. */
static void writeHeaderFixture(const char* path, unsigned char firstGuidByte, int breakMagic) {
    unsigned char plain[24] = {0xFF, 0xA1, 0xD0, 0x31, 0x4B, 0x58, 0x00, 0x02};
    unsigned char packed[128];
    uLongf packedSize = sizeof packed;
    int i;
    for (i = 0; i < 16; ++i) plain[8 + i] = (unsigned char)(firstGuidByte + i);
    if (breakMagic) plain[4] = 'k';
    if (compress2(packed, &packedSize, plain, sizeof plain, Z_DEFAULT_COMPRESSION) != Z_OK) exit(2);
    memcpy(packed + packedSize, "trailing bytes", 14);
    writeBytes(path, packed, packedSize + 14);
}

static void putU32(unsigned char* out, uint32_t value) {
    int i;
    for (i = 0; i < 4; ++i) out[i] = (unsigned char)(value >> (8 * i));
}

/* An archive whose index lists "b.txt" (deflated: 10 bytes stored, 100 delivered) before
   "A.txt" (stored as it is: 7 bytes), made by hand so that the list functions can be
   tested before anything can add files. */
static void writeListFixture(const char* path) {
    static const unsigned char index[] = {
        0, 0, 0, 0, 0, 0, 0, 0, 2, 0,                                           /* time, count */
        5, 'b', '.', 't', 'x', 't', 0x01, 40, 0, 0, 0, 10, 0, 0, 0, 100, 0, 0, 0, /* b.txt */
        5, 'A', '.', 't', 'x', 't', 0x00, 50, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0};   /* A.txt */
    unsigned char plain[24] = {0xFF, 0xA1, 0xD0, 0x31, 0x4B, 0x58, 0x00, 0x02};
    unsigned char file[512];
    uLongf headerSize = 128;
    uLongf indexSize = 256;
    size_t size;
    if (compress2(file, &headerSize, plain, sizeof plain, Z_DEFAULT_COMPRESSION) != Z_OK) exit(2);
    memset(file + headerSize, 'x', 17); /* entry data, never read by a list */
    size = headerSize + 17;
    if (compress2(file + size, &indexSize, index, sizeof index, Z_DEFAULT_COMPRESSION) != Z_OK)
        exit(2);
    size += indexSize;
    putU32(file + size, (uint32_t)indexSize + 4);
    writeBytes(path, file, size + 4);
}

static void caseLastErrorEmpty(void) {
    const char* text = getLastError();
    CHECK(sameText(text, ""));
}

static void caseGuidValid(void) {
    writeHeaderFixture("valid.kx", 0x00, 0);
    CHECK(sameText(getArchiveGUID("valid.kx"), "03020100-0504-0706-08090a0b0c0d0e0f"));
    CHECK(sameText(getLastError(), ""));
}

static void caseGuidMissing(void) {
    CHECK(getArchiveGUID("no such archive.kx") == NULL);
    CHECK(sameText(getLastError(), "Could not open archive file."));
}

static void caseGuidBroken(void) {
    writeBytes("text.kx", "just some text\n", 15);
    CHECK(getArchiveGUID("text.kx") == NULL);
    CHECK(sameText(getLastError(), "Zlib Error: incorrect header check"));

    writeBytes("empty.kx", "", 0);
    CHECK(getArchiveGUID("empty.kx") == NULL);
    CHECK(sameText(getLastError(), "Zlib Error: Unexpected end of input."));

    writeHeaderFixture("magic.kx", 0x00, 1);
    CHECK(getArchiveGUID("magic.kx") == NULL);
    CHECK(sameText(getLastError(), "Invalid KX archive header."));
}

static void caseGuidNullText(void) {
    CHECK(getArchiveGUID(NULL) == NULL);
    CHECK(sameText(getLastError(), "Null pointer passed as a text argument."));
}

/* A failure's text outlives later successes; a failure leaves the last GUID text intact. */
static void caseTextLifetimes(void) {
    const char* first;
    const char* second;
    writeHeaderFixture("first.kx", 0x00, 0);
    writeHeaderFixture("second.kx", 0x10, 0);

    CHECK(getArchiveGUID("missing.kx") == NULL);
    first = getArchiveGUID("first.kx");
    CHECK(sameText(first, "03020100-0504-0706-08090a0b0c0d0e0f"));
    CHECK(sameText(getLastError(), "Could not open archive file."));

    CHECK(getArchiveGUID("text.kx") == NULL);
    CHECK(sameText(first, "03020100-0504-0706-08090a0b0c0d0e0f"));

    second = getArchiveGUID("second.kx");
    CHECK(sameText(second, "13121110-1514-1716-18191a1b1c1d1e1f"));
    CHECK(sameText(getLastError(), "Could not open archive file."));
}

static void caseCreateAndList(void) {
    uint32_t list;
    const char* firstGuid;
    char guid[40];
    writeBytes("new.kx", "old content that must go", 24);
    CHECK(createArchive("new.kx") == 1);
    firstGuid = getArchiveGUID("new.kx");
    CHECK(firstGuid != NULL && strlen(firstGuid) == 35);
    if (firstGuid != NULL) strcpy(guid, firstGuid);

    list = getArchiveFileList("new.kx");
    CHECK(list == 1);
    CHECK(fileListGetNumberOfEntries(list) == 0);
    CHECK(fileListGetFileName(list, 0) == NULL);

    /* Creating again replaces the archive, with a new GUID. */
    CHECK(createArchive("new.kx") == 1);
    CHECK(getArchiveGUID("new.kx") != NULL && strcmp(getArchiveGUID("new.kx"), guid) != 0);
    CHECK(sameText(getLastError(), ""));
}

static void caseCreateAndListFailures(void) {
    CHECK(createArchive("no such dir/a.kx") == 0);
    CHECK(sameText(getLastError(), "Could not open file for output."));
    CHECK(getArchiveFileList("missing.kx") == 0);
    CHECK(sameText(getLastError(), "Could not open the archive."));
    CHECK(createArchive(NULL) == 0);
    CHECK(sameText(getLastError(), "Null pointer passed as a text argument."));
    CHECK(getArchiveFileList(NULL) == 0);
    CHECK(sameText(getLastError(), "Null pointer passed as a text argument."));
    writeBytes("text.kx", "just some text\n", 15);
    CHECK(getArchiveFileList("text.kx") == 0);
    CHECK(sameText(getLastError(), "No valid file index offset."));
}

/* Order, sizes, bounds and handles; the queries never touch the last-error text. */
static void caseListQueries(void) {
    uint32_t first;
    uint32_t second;
    writeListFixture("two.kx");
    CHECK(getArchiveGUID("missing.kx") == NULL);

    first = getArchiveFileList("two.kx");
    second = getArchiveFileList("two.kx");
    CHECK(first == 1 && second == 2);
    CHECK(fileListGetNumberOfEntries(first) == 2);
    CHECK(sameText(fileListGetFileName(first, 0), "A.txt"));
    CHECK(sameText(fileListGetFileName(first, 1), "b.txt"));
    CHECK(fileListGetOriginalSize(first, 0) == 7 && fileListGetArchivedSize(first, 0) == 7);
    CHECK(fileListGetOriginalSize(first, 1) == 100 && fileListGetArchivedSize(first, 1) == 10);

    CHECK(fileListGetFileName(first, 2) == NULL);
    CHECK(fileListGetFileName(first, 0xFFFFFFFFu) == NULL);
    CHECK(fileListGetOriginalSize(first, 2) == 0 && fileListGetArchivedSize(first, 2) == 0);
    CHECK(fileListGetNumberOfEntries(0) == 0 && fileListGetFileName(0, 0) == NULL);
    CHECK(fileListGetNumberOfEntries(7) == 0 && fileListGetArchivedSize(7, 0) == 0);

    /* A list is a snapshot: it outlives its archive. */
    remove("two.kx");
    CHECK(sameText(fileListGetFileName(second, 1), "b.txt"));

    CHECK(deleteArchiveFileList(first) == 1);
    CHECK(deleteArchiveFileList(first) == 0);
    CHECK(fileListGetNumberOfEntries(first) == 0 && fileListGetFileName(first, 0) == NULL);
    CHECK(fileListGetNumberOfEntries(second) == 2);
    CHECK(sameText(getLastError(), "Could not open archive file."));

    /* The released number is handed out again. */
    CHECK(createArchive("empty.kx") == 1);
    CHECK(getArchiveFileList("empty.kx") == 1);
    CHECK(getArchiveFileList("empty.kx") == 3);
}

#if defined(__i386__)
#define STACK_POINTER(sp) __asm__ volatile("movl %%esp, %0" : "=r"(sp))
#else
#define STACK_POINTER(sp) ((sp) = 0)
#endif

/* Every export called many times through pointers declared with the C convention: were
   the library to remove its own arguments, the stack pointer would drift by 4 bytes a
   call and the program would fail or crash. */
static void caseCallingConvention(void) {
    unsigned long before;
    unsigned long after;
    int i;
    int mismatches = 0;
    writeHeaderFixture("valid.kx", 0x00, 0);
    STACK_POINTER(before);
    for (i = 0; i < 2000; ++i) {
        uint32_t list;
        if (getArchiveGUID("valid.kx") == NULL) ++mismatches;
        if (getArchiveGUID("missing.kx") != NULL) ++mismatches;
        if (getLastError()[0] == '\0') ++mismatches;
        if (createArchive("created.kx") != 1) ++mismatches;
        list = getArchiveFileList("created.kx");
        if (fileListGetNumberOfEntries(list) != 0 || fileListGetFileName(list, 0) != NULL ||
            fileListGetOriginalSize(list, 0) != 0 || fileListGetArchivedSize(list, 0) != 0)
            ++mismatches;
        if (deleteArchiveFileList(list) != 1) ++mismatches;
    }
    STACK_POINTER(after);
    CHECK(mismatches == 0);
    CHECK(before == after);
}

struct Case {
    const char* name;
    void (*run)(void);
};

static const struct Case cases[] = {
    {"last_error_empty", caseLastErrorEmpty}, {"guid_valid", caseGuidValid},
    {"guid_missing", caseGuidMissing},         {"guid_broken", caseGuidBroken},
    {"guid_null_text", caseGuidNullText},      {"text_lifetimes", caseTextLifetimes},
    {"create_and_list", caseCreateAndList},   {"create_and_list_failures", caseCreateAndListFailures},
    {"list_queries", caseListQueries},         {"calling_convention", caseCallingConvention},
};

int main(int argc, char** argv) {
    Library library;
    size_t i;
    if (argc != 3) {
        fprintf(stderr, "usage: abi_host <library> <case>\n");
        return 2;
    }
    library = openLibrary(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 2;
    }
    getLastError = (GetLastErrorFn)findExport(library, "KXGetLastError");
    getArchiveGUID = (GetArchiveGUIDFn)findExport(library, "KXGetArchiveGUID");
    createArchive = (CreateArchiveFn)findExport(library, "KXCreateArchive");
    getArchiveFileList = (GetArchiveFileListFn)findExport(library, "KXGetArchiveFileList");
    deleteArchiveFileList = (HandleQueryFn)findExport(library, "KXDeleteArchiveFileList");
    fileListGetNumberOfEntries = (HandleQueryFn)findExport(library, "KXFileListGetNumberOfEntries");
    fileListGetFileName = (EntryNameFn)findExport(library, "KXFileListGetFileName");
    fileListGetOriginalSize = (EntrySizeFn)findExport(library, "KXFileListGetOriginalSize");
    fileListGetArchivedSize = (EntrySizeFn)findExport(library, "KXFileListGetArchivedSize");
    if (getLastError == NULL || getArchiveGUID == NULL || createArchive == NULL ||
        getArchiveFileList == NULL || deleteArchiveFileList == NULL ||
        fileListGetNumberOfEntries == NULL || fileListGetFileName == NULL ||
        fileListGetOriginalSize == NULL || fileListGetArchivedSize == NULL) {
        fprintf(stderr, "an export is missing\n");
        return 2;
    }
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (strcmp(cases[i].name, argv[2]) == 0) {
            cases[i].run();
            closeLibrary(library);
            return failures == 0 ? 0 : 1;
        }
    }
    fprintf(stderr, "unknown case %s\n", argv[2]);
    return 2;
}
