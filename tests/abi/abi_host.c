/*
 * A host program that loads the built library at run time, looks the exports up by name
 * and checks what a host sees. Each case runs in its own process (the library's state is
 * process-wide): abi_host <library> <case>. Files are made in the current directory.
 */
#include "abi_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
typedef HMODULE Library;
static Library openLibrary(const char* path) {
    return LoadLibraryA(path);
}
static void* findExport(Library library, const char* name) {
    return (void*)GetProcAddress(library, name);
}
static void closeLibrary(Library library) {
    FreeLibrary(library);
}
void makeDirectory(const char* path) {
    _mkdir(path);
}
#else
#include <dlfcn.h>
#include <sys/stat.h>
typedef void* Library;
/* RTLD_NOW resolves the functions at load, so an unresolved one fails here and not in the middle
   of a case. */
static Library openLibrary(const char* path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void* findExport(Library library, const char* name) {
    return dlsym(library, name);
}
static void closeLibrary(Library library) {
    dlclose(library);
}
/* The result is dropped, so a directory that is already there passes silently, as does any other
   failure. */
void makeDirectory(const char* path) {
    mkdir(path, 0777);
}
#endif

/* Filled by main before a case runs. main stops when an export is missing, so a case can call each
   member without a null check. */
struct Exports kx;
/* Raised by CHECK; main turns a nonzero count into exit code 1. */
int failures;
static Library library;

void* exportNamed(const char* name) {
    return findExport(library, name);
}

/* A mismatch is printed but not counted here; wrapping the call in CHECK counts it. */
int sameText(const char* actual, const char* expected) {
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

void writeBytes(const char* path, const void* bytes, size_t size) {
    FILE* file = fopen(path, "wb");
    if (file == NULL || fwrite(bytes, 1, size, file) != size) {
        fprintf(stderr, "cannot write fixture %s\n", path);
        /* Exit code 2 tells a test that could not be set up from one whose checks failed, which
           gives 1. */
        exit(2);
    }
    fclose(file);
}

/* At most capacity bytes are read, so a result equal to capacity can also mean a longer file. No
   terminating zero is added. */
long readBytes(const char* path, char* buffer, size_t capacity) {
    FILE* file = fopen(path, "rb");
    size_t size;
    if (file == NULL) return -1;
    size = fread(buffer, 1, capacity, file);
    fclose(file);
    return (long)size;
}

int fileExists(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return 0;
    fclose(file);
    return 1;
}

void writeHeaderFixture(const char* path, unsigned char firstGuidByte, int breakMagic) {
    unsigned char plain[24] = {0xFF, 0xA1, 0xD0, 0x31, 0x4B, 0x58, 0x00, 0x02};
    unsigned char packed[128];
    uLongf packedSize = sizeof packed;
    int i;
    /* The sum wraps at 256: a first byte of 0xF8 gives F8 to FF, then 00 to 07. */
    for (i = 0; i < 16; ++i) plain[8 + i] = (unsigned char)(firstGuidByte + i);
    /* Only the case of one letter changes, from 0x4B to 0x6B; the header still unpacks, so a
       reader has to compare the magic to notice. */
    if (breakMagic) plain[4] = 'k';
    if (compress2(packed, &packedSize, plain, sizeof plain, Z_DEFAULT_COMPRESSION) != Z_OK) exit(2);
    /* The 14 bytes leave out the string's terminating zero and start right behind the compressed
       header. */
    memcpy(packed + packedSize, "trailing bytes", 14);
    writeBytes(path, packed, packedSize + 14);
}

/* Writes the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12. */
static void putU32(unsigned char* out, uint32_t value) {
    int i;
    for (i = 0; i < 4; ++i) out[i] = (unsigned char)(value >> (8 * i));
}

/* An archive whose index lists "b.txt" (deflated: 10 bytes stored, 100 delivered) before
   "A.txt" (stored as it is: 7 bytes), made by hand so that the list functions can be
   tested before anything can add files. */
void writeListFixture(const char* path) {
    /* Each entry is a length byte, the name, a flag (1 for deflated) and three 32-bit numbers,
       lowest byte first; the last two are the stored and the delivered size. */
    static const unsigned char index[] = {
        0, 0,   0,   0,   0,   0,   0,    0,  2, 0,                                /* time, count */
        5, 'b', '.', 't', 'x', 't', 0x01, 40, 0, 0, 0, 10, 0, 0, 0, 100, 0, 0, 0,  /* b.txt */
        5, 'A', '.', 't', 'x', 't', 0x00, 50, 0, 0, 0, 7,  0, 0, 0, 7,   0, 0, 0}; /* A.txt */
    unsigned char plain[24] = {0xFF, 0xA1, 0xD0, 0x31, 0x4B, 0x58, 0x00, 0x02};
    unsigned char file[512];
    /* compress2 reads the size as the room it may fill and replaces it with the length written.
       Even with both rooms used up, 128 + 17 + 256 + 4 = 405 bytes fit into file. */
    uLongf headerSize = 128;
    uLongf indexSize = 256;
    size_t size;
    if (compress2(file, &headerSize, plain, sizeof plain, Z_DEFAULT_COMPRESSION) != Z_OK) exit(2);
    /* The 17 bytes match the stored sizes of the two entries, 10 + 7. */
    memset(file + headerSize, 'x', 17); /* entry data, never read by a list */
    size = headerSize + 17;
    if (compress2(file + size, &indexSize, index, sizeof index, Z_DEFAULT_COMPRESSION) != Z_OK)
        exit(2);
    size += indexSize;
    /* The trailer counts its own 4 bytes too, so it is the distance from the file's end back to
       the index: for an index of 40 bytes it holds 44. */
    putU32(file + size, (uint32_t)indexSize + 4);
    writeBytes(path, file, size + 4);
}

typedef void (*CaseFn)(void);
struct Case {
    const char* name;
    CaseFn run;
};

/* clang-format off: one name a line */
#define KX_ALL_CASES(X)           \
    X(last_error_empty)           \
    X(guid_valid)                 \
    X(guid_missing)               \
    X(guid_broken)                \
    X(guid_null_text)             \
    X(text_lifetimes)             \
    X(create_and_list)            \
    X(create_and_list_failures)   \
    X(list_queries)               \
    X(transaction_handles)        \
    X(transaction_failure_values) \
    X(transaction_run)            \
    X(request_failures)           \
    X(extract_targets)            \
    X(flag_low_byte)              \
    X(calling_convention)
/* clang-format on */

#define KX_DECLARE_CASE(name) void case_##name(void);
/* One list feeds both expansions: guid_valid becomes the declaration of case_guid_valid here and a
   table entry with its name below. A new case needs a line in the list and a function of that
   name. */
KX_ALL_CASES(KX_DECLARE_CASE)
#define KX_CASE_ENTRY(name) {#name, case_##name},
static const struct Case cases[] = {KX_ALL_CASES(KX_CASE_ENTRY)};

/* Returns 0 when the case passed, 1 when checks failed and 2 when the case could not be run. */
int main(int argc, char** argv) {
    size_t i;
    int missing = 0;
    if (argc != 3) {
        fprintf(stderr, "usage: abi_host <library> <case>\n");
        return 2;
    }
    library = openLibrary(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 2;
    }
#define KX_LOOK_UP(name)                                  \
    kx.name = (name##_fn)findExport(library, #name);      \
    if (kx.name == NULL) {                                \
        fprintf(stderr, "export %s is missing\n", #name); \
        missing = 1;                                      \
    }
    /* The lookups run through the whole list before stopping, so one run names each missing
       export. */
    KX_ALL_EXPORTS(KX_LOOK_UP)
    if (missing) return 2;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (strcmp(cases[i].name, argv[2]) == 0) {
            cases[i].run();
            /* Unloading waits until the case has returned, because the pointers in kx lead into
               the library. */
            closeLibrary(library);
            return failures == 0 ? 0 : 1;
        }
    }
    fprintf(stderr, "unknown case %s\n", argv[2]);
    return 2;
}
