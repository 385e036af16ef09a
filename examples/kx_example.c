/*
 * A small host of KX_DOded: it makes a sample directory tree, packs it into a new archive,
 * lists the archive, renames and deletes an entry, extracts everything into another
 * directory and checks that every file came back byte for byte. Each transaction is run
 * step by step with a progress line. Usage: kx_example <work directory>
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KX_DOded.h"

#if defined(_WIN32)
#include <direct.h>
#define makeDirectory(path) _mkdir(path)
#else
#include <sys/stat.h>
#define makeDirectory(path) mkdir(path, 0777)
#endif

static char workDir[1024];

/* The result lives in one of eight static buffers used in turn, so the eighth call after this one
   overwrites it. main keeps its archive path across later calls; that works because just one
   further call, for "tree", comes before its last use. */
static const char* inWork(const char* name) {
    static char paths[8][1200];
    static int next;
    char* path = paths[next++ % 8];
    snprintf(path, 1200, "%s/%s", workDir, name);
    return path;
}

static int fail(const char* what) {
    fprintf(stderr, "%s failed: %s\n", what, KXGetLastError());
    return 1;
}

/* Deterministic contents: some text that compresses well, some noise that does not. */
static int writeSample(const char* path, unsigned long size, unsigned seed) {
    FILE* file = fopen(path, "wb");
    unsigned long i;
    unsigned state = seed;
    if (file == NULL) return 0;
    for (i = 0; i < size; ++i) {
        /* The unsigned product wraps on overflow, so a given seed yields the same sequence on each
           run. */
        state = state * 1103515245u + 12345u;
        /* Positions 0, 3, 6 and so on get bits 16 to 23 of the state; the others get a letter
           chosen by position, such as 'b' at 1, 'c' at 2 and 'c' again at 28. */
        fputc(i % 3 == 0 ? (int)((state >> 16) & 0xFF) : 'a' + (int)(i % 26), file);
    }
    /* Closing flushes the last buffered bytes, so a write error that shows up only then still
       makes the result 0. */
    return fclose(file) == 0;
}

static int sameFile(const char* a, const char* b) {
    FILE* fa = fopen(a, "rb");
    FILE* fb = fopen(b, "rb");
    int same = fa != NULL && fb != NULL;
    while (same) {
        int ca = fgetc(fa);
        int cb = fgetc(fb);
        /* Compared before the test for the end: if one file is shorter, its EOF differs from the
           other's byte and the files count as different. Two empty files meet EOF together and
           stay equal, which tree/empty.dat relies on. */
        if (ca != cb) same = 0;
        if (ca == EOF || cb == EOF) break;
    }
    if (fa != NULL) fclose(fa);
    if (fb != NULL) fclose(fb);
    return same;
}

/* Initializes and steps a transaction to its end, printing the progress, then prints its
   error protocol, if any, and releases it. */
static int run(uint32_t transaction, const char* title) {
    int steps = 0;
    if (!KXTransactionInitialize(transaction)) return fail(title);
    while (KXTransactionFinished(transaction) == 0) {
        if (KXTransactionStep(transaction) < 0) return fail(title);
        ++steps;
        printf("\r%s: %10lu of %10lu bytes", title,
               (unsigned long)KXTransactionGetProgress(transaction),
               (unsigned long)KXTransactionGetProgressMax(transaction));
    }
    printf(" (%d steps)\n", steps);
    /* Passed as an argument rather than as the format, so a percent sign in the protocol is
       printed as it stands. */
    printf("%s", KXTransactionGetErrorProtocol(transaction));
    KXDeleteTransaction(transaction);
    return 0;
}

static int list(const char* archive) {
    uint32_t fileList = KXGetArchiveFileList(archive);
    uint32_t i;
    uint32_t count;
    if (fileList == 0) return fail("listing");
    count = KXFileListGetNumberOfEntries(fileList);
    printf("%s holds %lu files (GUID %s):\n", archive, (unsigned long)count,
           KXGetArchiveGUID(archive));
    for (i = 0; i < count; ++i) {
        printf("  %-30s %8lu bytes, %8lu stored\n", KXFileListGetFileName(fileList, i),
               (unsigned long)KXFileListGetOriginalSize(fileList, i),
               (unsigned long)KXFileListGetArchivedSize(fileList, i));
    }
    KXDeleteArchiveFileList(fileList);
    return 0;
}

int main(int argc, char** argv) {
    /* The directories are not derived from this table: a sample in a new directory needs its own
       makeDirectory call below, parents first. */
    static const struct {
        const char* path;
        unsigned long size;
    } samples[] = {{"tree/readme.txt", 1200},     {"tree/empty.dat", 0},
                   {"tree/docs/big.bin", 400000}, {"tree/docs/notes.txt", 5000},
                   {"tree/docs/old.txt", 700},    {"tree/docs/deep/leaf.txt", 131072}};
    const char* archive;
    uint32_t transaction;
    uint32_t fileList;
    size_t i;
    int mismatches = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: kx_example <work directory>\n");
        return 2;
    }
    snprintf(workDir, sizeof workDir, "%s", argv[1]);
    /* The results are ignored so that directories left by an earlier run do not stop the program;
       a sample directory that is really absent shows up when writeSample cannot open its file. */
    makeDirectory(workDir);
    makeDirectory(inWork("tree"));
    makeDirectory(inWork("tree/docs"));
    makeDirectory(inWork("tree/docs/deep"));
    makeDirectory(inWork("out"));
    for (i = 0; i < sizeof samples / sizeof samples[0]; ++i) {
        if (!writeSample(inWork(samples[i].path), samples[i].size, (unsigned)i + 1)) {
            fprintf(stderr, "cannot write %s\n", inWork(samples[i].path));
            return 1;
        }
    }

    archive = inWork("sample.kx");
    if (!KXCreateArchive(archive)) return fail("creating the archive");

    transaction = KXCreateTransaction(archive, -1, 0, 0);
    /* With the empty prefix, entries are named from below tree, so tree/docs/notes.txt is
       addressed as docs\notes.txt in the next transaction. */
    if (transaction == 0 || !KXTransactionAddDirectory(transaction, inWork("tree"), 1, ""))
        return fail("adding the tree");
    if (run(transaction, "adding")) return 1;
    if (list(archive)) return 1;

    transaction = KXCreateTransaction(archive, -1, 0, 0);
    if (transaction == 0 ||
        !KXTransactionRename(transaction, "docs\\notes.txt", "docs\\renamed.txt") ||
        !KXTransactionDelete(transaction, "docs\\old.txt"))
        return fail("renaming and deleting");
    if (run(transaction, "renaming and deleting")) return 1;
    if (list(archive)) return 1;

    /* Listed anew after the second transaction, so the request covers the renamed entry and not
       the deleted one. */
    fileList = KXGetArchiveFileList(archive);
    transaction = KXCreateTransaction(archive, -1, 0, 0);
    if (fileList == 0 || transaction == 0 ||
        !KXTransactionExtractAll(transaction, fileList, inWork("out"), 1))
        return fail("extracting");
    /* Released before the transaction runs: this order relies on the queued extraction no longer
       needing the list. */
    KXDeleteArchiveFileList(fileList);
    if (run(transaction, "extracting")) return 1;

    /* Every file must be back, except the deleted one, and the renamed one under its new name. */
    for (i = 0; i < sizeof samples / sizeof samples[0]; ++i) {
        char extracted[1200];
        const char* below = samples[i].path + strlen("tree/");
        if (strcmp(below, "docs/old.txt") == 0) continue;
        if (strcmp(below, "docs/notes.txt") == 0) below = "docs/renamed.txt";
        snprintf(extracted, sizeof extracted, "%s/out/%s", workDir, below);
        if (!sameFile(inWork(samples[i].path), extracted)) {
            printf("DIFFERS: %s\n", below);
            ++mismatches;
        }
    }
    {
        /* The loop above skips the deleted sample, so its absence is tested here: being able to
           open it counts as a mismatch. */
        FILE* deleted = fopen(inWork("out/docs/old.txt"), "rb");
        if (deleted != NULL) {
            printf("DIFFERS: the deleted file was extracted\n");
            fclose(deleted);
            ++mismatches;
        }
    }
    printf(mismatches == 0 ? "round trip identical\n" : "round trip FAILED\n");
    return mismatches == 0 ? 0 : 1;
}
