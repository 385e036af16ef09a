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

static GetLastErrorFn getLastError;
static GetArchiveGUIDFn getArchiveGUID;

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
        if (getArchiveGUID("valid.kx") == NULL) ++mismatches;
        if (getArchiveGUID("missing.kx") != NULL) ++mismatches;
        if (getLastError()[0] == '\0') ++mismatches;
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
    {"calling_convention", caseCallingConvention},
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
    if (getLastError == NULL || getArchiveGUID == NULL) {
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
