/*
 * Measures a rewrite of a large archive through the exports: time and peak memory.
 *   rewrite_bench fill <archive> <entries>   an archive of that many small entries
 *   rewrite_bench rewrite <archive>          deletes one entry, which rewrites the archive
 *   rewrite_bench list <archive>             reads the file list only: the cost of the index
 * Each phase runs in a process of its own, so its peak resident size is its own.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include "KX_DOded.h"

static double seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + now.tv_nsec / 1e9;
}

static long peakKiB(void) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

static int run(uint32_t transaction) {
    if (!KXTransactionExecute(transaction)) {
        fprintf(stderr, "failed: %s\n", KXGetLastError());
        return 0;
    }
    KXDeleteTransaction(transaction);
    return 1;
}

int main(int argc, char** argv) {
    double start = seconds();
    if (argc == 4 && strcmp(argv[1], "fill") == 0) {
        const char* archive = argv[2];
        long entries = atol(argv[3]);
        char name[64];
        long i;
        FILE* source = fopen("bench_entry.txt", "wb");
        uint32_t transaction;
        fputs("a small file, stored many times under different names\n", source);
        fclose(source);
        if (!KXCreateArchive(archive)) return 1;
        transaction = KXCreateTransaction(archive, -1, 0, 0);
        for (i = 0; i < entries; ++i) {
            snprintf(name, sizeof name, "dir%03ld\\file%06ld.txt", i % 1000, i);
            if (!KXTransactionAddFile(transaction, name, "bench_entry.txt")) return 1;
        }
        if (!run(transaction)) return 1;
        printf("fill: %ld entries in %.2f s, peak %ld KiB\n", entries, seconds() - start,
               peakKiB());
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "rewrite") == 0) {
        uint32_t transaction = KXCreateTransaction(argv[2], -1, 0, 0);
        if (!KXTransactionDelete(transaction, "dir000\\file000000.txt") || !run(transaction))
            return 1;
        printf("rewrite: %.2f s, peak %ld KiB\n", seconds() - start, peakKiB());
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "list") == 0) {
        uint32_t list = KXGetArchiveFileList(argv[2]);
        if (list == 0) return 1;
        printf("list: %lu entries in %.2f s, peak %ld KiB\n",
               (unsigned long)KXFileListGetNumberOfEntries(list), seconds() - start, peakKiB());
        return 0;
    }
    fprintf(stderr,
            "usage: rewrite_bench fill <archive> <entries> | rewrite <archive> | list <archive>\n");
    return 2;
}
