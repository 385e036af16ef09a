/* What a host sees of the transaction exports: handles, failure values, texts, a whole run
   step by step, requests and their targets, flag slots and the calling convention. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "abi_host.h"

/* Takes transactions through their whole life: created for an archive path, given requests,
   initialized once, then stepped until finished or run in one go by Execute. A refused call
   returns a failure value and sets the last-error text, while trouble with single entries during
   the run is collected in the error protocol and does not stop it. The cases work on files in the
   current directory and expect handle numbers that start at 1, so they need a library without
   leftover handles. */
static const char* const noTransaction = "Transaction does not exist.";
static const char* const nullText = "Null pointer passed as a text argument.";

/* Writes the same bytes for the same size and seed. One byte in four is noise and the rest is a
   repeating run of letters (noise, b, c, d, noise, ...), so the data shrinks when compressed but
   still has some bulk. */
static void writeSample(const char* path, size_t size, unsigned seed) {
    /* The extra byte keeps the request above zero, for which malloc may return NULL. */
    char* bytes = (char*)malloc(size + 1);
    size_t i;
    for (i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        /* Bits 16 to 23 are used because the lowest bits of such a generator repeat after very few
           values. */
        bytes[i] = (char)(i % 4 == 0 ? (seed >> 16) & 0xFF : 'a' + i % 23);
    }
    writeBytes(path, bytes, size);
    free(bytes);
}

/* The static buffers would be large for a stack and hold the biggest sample, 300000 bytes. A
   negative size counts as different, so two unreadable files do not pass as equal. */
static int sameFiles(const char* a, const char* b) {
    static char first[400000];
    static char second[400000];
    long sizeA = readBytes(a, first, sizeof first);
    long sizeB = readBytes(b, second, sizeof second);
    return sizeA >= 0 && sizeA == sizeB && memcmp(first, second, (size_t)sizeA) == 0;
}

void case_transaction_handles(void) {
    /* Creating a transaction does not look at the archive: a path that does not exist still gets a
       handle, and no file is made. */
    CHECK(kx.KXCreateTransaction("not there.kx", -1, 0, 0) == 1);
    CHECK(kx.KXCreateTransaction("not there.kx", 9, 1, 1) == 2);
    CHECK(!fileExists("not there.kx"));
    CHECK(kx.KXDeleteTransaction(1) == 1);
    CHECK(kx.KXDeleteTransaction(1) == 0);
    CHECK(kx.KXDeleteTransaction(0) == 0);
    CHECK(sameText(kx.KXGetLastError(), ""));
    /* Number 1 was released and is given out again while 2 is still held. */
    CHECK(kx.KXCreateTransaction("x.kx", -1, 0, 0) == 1);

    CHECK(kx.KXCreateArchive("list.kx") == 1);
    /* Lists are numbered apart from transactions: 1 is now in use in both. */
    CHECK(kx.KXGetArchiveFileList("list.kx") == 1);

    CHECK(kx.KXCreateTransaction(NULL, -1, 0, 0) == 0);
    CHECK(sameText(kx.KXGetLastError(), nullText));
    /* The refused creation used up no number, so 3 follows 1 and 2. */
    CHECK(kx.KXCreateTransaction("x.kx", -1, 0, 0) == 3);
}

void case_transaction_failure_values(void) {
    uint32_t t;
    uint32_t released;

    released = kx.KXCreateTransaction("a.kx", -1, 0, 0);
    kx.KXDeleteTransaction(released);
    /* Step and Finished answer -1 for a handle that does not exist, because 0 and 1 are ordinary
       answers of Finished and 1 is what Step gives when done. */
    CHECK(kx.KXTransactionStep(released) == -1);
    CHECK(sameText(kx.KXGetLastError(), noTransaction));
    /* Puts another text in place, so the next comparison shows that Finished sets its own. */
    kx.KXGetArchiveGUID("missing.kx");
    CHECK(kx.KXTransactionFinished(0) == -1);
    CHECK(sameText(kx.KXGetLastError(), noTransaction));
    /* A fresh transaction also reports 0 for both, so the value alone does not tell the two apart. */
    CHECK(kx.KXTransactionGetProgress(0) == 0 && kx.KXTransactionGetProgressMax(0) == 0);
    CHECK(kx.KXTransactionGetErrorProtocol(0) == NULL);
    CHECK(kx.KXTransactionInitialize(0) == 0 && kx.KXTransactionExecute(0) == 0);
    /* The lookup comes before the texts: a missing handle wins over a null text. */
    CHECK(kx.KXTransactionSetGUID(0, NULL) == 0);
    CHECK(kx.KXTransactionAddFile(0, NULL, NULL) == 0);
    CHECK(kx.KXTransactionAddFileUncompressed(0, NULL, NULL) == 0);
    CHECK(kx.KXTransactionAddDirectory(0, NULL, 1, NULL) == 0);
    CHECK(kx.KXTransactionDelete(0, NULL) == 0);
    CHECK(kx.KXTransactionRename(0, NULL, NULL) == 0);
    /* The target name is usable, so only the order of the checks keeps this file from being
       created. */
    CHECK(kx.KXTransactionExtractToFile(0, NULL, "never made.txt") == 0);
    CHECK(kx.KXTransactionExtractToDir(0, NULL, NULL, 1) == 0);
    CHECK(kx.KXTransactionExtractAll(0, 0, NULL, 1) == 0);
    CHECK(sameText(kx.KXGetLastError(), noTransaction));
    CHECK(!fileExists("never made.txt"));

    /* A fresh transaction. */
    t = kx.KXCreateTransaction("missing.kx", -1, 0, 0);
    CHECK(kx.KXTransactionFinished(t) == 0);
    CHECK(kx.KXTransactionGetProgress(t) == 0 && kx.KXTransactionGetProgressMax(t) == 0);
    CHECK(sameText(kx.KXTransactionGetErrorProtocol(t), ""));
    /* Step does not initialize by itself, unlike Execute. */
    CHECK(kx.KXTransactionStep(t) == -1);
    CHECK(sameText(kx.KXGetLastError(), "Transaction hasn't been initialized."));
    CHECK(kx.KXTransactionSetGUID(t, "not a guid") == 0);
    CHECK(sameText(kx.KXGetLastError(), "Invalid GUID provided."));
    CHECK(kx.KXTransactionSetGUID(t, NULL) == 0);
    CHECK(sameText(kx.KXGetLastError(), nullText));

    /* A failed initialization. */
    CHECK(kx.KXTransactionInitialize(t) == 0);
    CHECK(sameText(kx.KXGetLastError(), "Could not open archive file."));
    /* A failed initialization is final: the second try is refused as a repeat, even though the
       first one never succeeded. */
    CHECK(kx.KXTransactionInitialize(t) == 0);
    CHECK(sameText(kx.KXGetLastError(), "Transaction already initialized."));
    CHECK(kx.KXTransactionExecute(t) == 0);
    CHECK(kx.KXTransactionStep(t) == -1);
    CHECK(sameText(kx.KXGetLastError(), "Transaction initialization failed."));
    /* The GUID is well formed here, so the refusal comes from the state of the transaction and not
       from the text. */
    CHECK(kx.KXTransactionSetGUID(t, "03020100-0504-0706-08090a0b0c0d0e0f") == 0);
    CHECK(sameText(kx.KXGetLastError(), "Transaction already initialized."));
    CHECK(kx.KXTransactionDelete(t, "x") == 0);
    CHECK(sameText(kx.KXGetLastError(), "Transaction already initialized."));

    /* Without requests, initialization alone finishes a transaction. */
    CHECK(kx.KXCreateArchive("empty.kx") == 1);
    t = kx.KXCreateTransaction("empty.kx", -1, 0, 0);
    CHECK(kx.KXTransactionInitialize(t) == 1);
    CHECK(kx.KXTransactionFinished(t) == 1);
    /* Stepping a finished transaction is no error; it keeps answering 1. */
    CHECK(kx.KXTransactionStep(t) == 1 && kx.KXTransactionStep(t) == 1);
}

void case_transaction_run(void) {
    uint32_t t;
    uint32_t list;
    int steps = 0;
    uint32_t last = 0;
    const char* protocol;
    /* Lines come in the order of the requests and quote names as the request spelled them:
       BIG.bin, though the archive holds big.bin. Extractions that succeed leave no line. */
    const char* expected =
        "ERROR PROTOCOL\n"
        "Deleting nothing.txt: This file entry does not exist.\n"
        "Adding BIG.bin: This file entry already exists.\n"
        "Extracting ghost.txt: This file entry does not exist.\n";

    writeSample("big.bin", 300000, 1);
    writeSample("small.txt", 1000, 2);
    CHECK(kx.KXCreateArchive("run.kx") == 1);
    t = kx.KXCreateTransaction("run.kx", 6, 0, 0);
    CHECK(kx.KXTransactionAddFile(t, "big.bin", "big.bin") == 1);
    CHECK(kx.KXTransactionAddFileUncompressed(t, "dir\\small.txt", "small.txt") == 1);
    CHECK(kx.KXTransactionInitialize(t) == 1);
    /* The maximum counts source bytes, 300000 + 1000, whether or not they are compressed. */
    CHECK(kx.KXTransactionGetProgressMax(t) == 301000);
    while (kx.KXTransactionFinished(t) == 0) {
        uint32_t now;
        CHECK(kx.KXTransactionStep(t) >= 0);
        now = kx.KXTransactionGetProgress(t);
        /* Progress may stand still between steps but must not go back or pass the maximum. */
        CHECK(now >= last && now <= 301000);
        last = now;
        /* Turns a transaction that never finishes into a failed check instead of a hang. */
        if (++steps > 1000) break;
    }
    /* With two files, more than three steps means the work is cut finer than one step per file. */
    CHECK(steps > 3);
    CHECK(kx.KXTransactionGetProgress(t) == 301000);
    CHECK(sameText(kx.KXTransactionGetErrorProtocol(t), ""));
    CHECK(kx.KXDeleteTransaction(t) == 1);

    list = kx.KXGetArchiveFileList("run.kx");
    CHECK(kx.KXFileListGetNumberOfEntries(list) == 2);
    CHECK(sameText(kx.KXFileListGetFileName(list, 0), "big.bin"));
    CHECK(sameText(kx.KXFileListGetFileName(list, 1), "dir\\small.txt"));
    CHECK(kx.KXFileListGetOriginalSize(list, 0) == 300000);
    /* Only the file added normally shrinks; the one added uncompressed keeps its 1000 bytes. */
    CHECK(kx.KXFileListGetArchivedSize(list, 0) < 300000);
    CHECK(kx.KXFileListGetOriginalSize(list, 1) == 1000 &&
          kx.KXFileListGetArchivedSize(list, 1) == 1000);

    /* Problems with single names go into the protocol; the transaction goes on. */
    t = kx.KXCreateTransaction("run.kx", -1, 0, 0);
    CHECK(kx.KXTransactionDelete(t, "nothing.txt") == 1);
    /* Names match without regard to case, so this collides with big.bin. The request itself is
       accepted; the clash shows only when the transaction runs. */
    CHECK(kx.KXTransactionAddFile(t, "BIG.bin", "small.txt") == 1);
    CHECK(kx.KXTransactionExtractToFile(t, "ghost.txt", "ghost.out") == 1);
    CHECK(kx.KXTransactionExtractToFile(t, "BIG.BIN", "big.out") == 1);
    CHECK(kx.KXTransactionExtractToDir(t, "DIR\\SMALL.TXT", ".", 1) == 1);
    /* Execute does the initialization too, which is why none is called before it. It returns 1
       although three of the five requests fail. */
    CHECK(kx.KXTransactionExecute(t) == 1);
    CHECK(kx.KXTransactionFinished(t) == 1);
    protocol = kx.KXTransactionGetErrorProtocol(t);
    CHECK(sameText(protocol, expected));
    CHECK(sameFiles("big.bin", "big.out"));
    /* The extracted file takes the spelling of the request, not that of the archive entry. */
    CHECK(sameFiles("small.txt", "DIR/SMALL.TXT"));
    /* The target is opened when the request is made, before it is known whether the entry exists,
       so a file is left even for a name that is not found. */
    CHECK(fileExists("ghost.out"));

    /* The protocol text stays until the next successful call; a failed call leaves it. */
    CHECK(kx.KXTransactionGetErrorProtocol(99) == NULL);
    CHECK(sameText(protocol, expected));
    CHECK(kx.KXTransactionExecute(t) == 0);
    CHECK(sameText(kx.KXGetLastError(), "Transaction already initialized."));

    /* A rewrite with the old version kept, and a new GUID. */
    t = kx.KXCreateTransaction("run.kx", -1, 0, 1);
    CHECK(kx.KXTransactionSetGUID(t, "03020100-0504-0706-08090a0b0c0d0e0f") == 1);
    CHECK(kx.KXTransactionRename(t, "big.bin", "renamed.bin") == 1);
    CHECK(kx.KXTransactionExecute(t) == 1);
    CHECK(sameText(kx.KXGetArchiveGUID("run.kx"), "03020100-0504-0706-08090a0b0c0d0e0f"));
    /* The last argument of the creation asks for the old version, which is kept under the
       archive's name with .0 added. */
    CHECK(fileExists("run.kx.0"));
    list = kx.KXGetArchiveFileList("run.kx");
    /* Renaming moves the entry from place 0 to place 1, behind dir\small.txt, so an index from an
       older list does not carry over. */
    CHECK(sameText(kx.KXFileListGetFileName(list, 1), "renamed.bin"));
}

void case_request_failures(void) {
    uint32_t t;
    uint32_t list;
    char text[256];
    writeSample("source.bin", 100, 3);
    CHECK(kx.KXCreateArchive("req.kx") == 1);
    t = kx.KXCreateTransaction("req.kx", -1, 0, 0);

    /* Source files are opened as the request is made, so a bad path is reported here and not
       during the run. */
    CHECK(kx.KXTransactionAddFile(t, "x", "missing.bin") == 0);
    CHECK(sameText(kx.KXGetLastError(), "Couldn't open file missing.bin"));
    CHECK(kx.KXTransactionAddFile(t, NULL, "source.bin") == 0);
    CHECK(sameText(kx.KXGetLastError(), nullText));
    CHECK(kx.KXTransactionExtractToFile(t, "x", "no dir/x.out") == 0);
    CHECK(sameText(kx.KXGetLastError(), "Could not open file no dir/x.out"));
    /* Null and empty differ for the last text: NULL is refused, while "" is accepted further down. */
    CHECK(kx.KXTransactionAddDirectory(t, ".", 1, NULL) == 0);
    CHECK(sameText(kx.KXGetLastError(), nullText));
    CHECK(kx.KXTransactionAddDirectory(t, "source.bin", 1, "") == 0);
    CHECK(sameText(kx.KXGetLastError(), "Supplied path is not a valid directory."));
    CHECK(kx.KXTransactionRename(t, "a", NULL) == 0);
    CHECK(sameText(kx.KXGetLastError(), nullText));

    list = kx.KXGetArchiveFileList("req.kx");
    /* Both handles are wrong, and the text shows that the transaction is looked up before the
       list. */
    CHECK(kx.KXTransactionExtractAll(77, 77, "out", 1) == 0);
    CHECK(sameText(kx.KXGetLastError(), noTransaction));
    CHECK(kx.KXTransactionExtractAll(t, 77, "out", 1) == 0);
    CHECK(sameText(kx.KXGetLastError(), "File list does not exist."));

    /* After initialization the request is refused before its target is emptied. */
    CHECK(kx.KXTransactionInitialize(t) == 1);
    writeBytes("target.txt", "old content", 11);
    CHECK(kx.KXTransactionExtractToFile(t, "x", "target.txt") == 0);
    CHECK(sameText(kx.KXGetLastError(), "Transaction already initialized."));
    /* All 11 bytes are still there; opening the target before the state check would have cut it to
       0. */
    CHECK(readBytes("target.txt", text, sizeof text) == 11);
    /* Calls that queue nothing are not refused. */
    CHECK(kx.KXTransactionExtractAll(t, list, "out", 1) == 1);
    makeDirectory("empty dir");
    CHECK(kx.KXTransactionAddDirectory(t, "empty dir", 1, "") == 1);
}

void case_extract_targets(void) {
    uint32_t t;
    CHECK(kx.KXCreateArchive("targets.kx") == 1);
    makeDirectory("out");
    t = kx.KXCreateTransaction("targets.kx", -1, 0, 0);
    /* Folders and the target file appear at once, though the archive is empty and the transaction
       is never run. */
    CHECK(kx.KXTransactionExtractToDir(t, "a\\b.txt", "out", 1) == 1);
    CHECK(fileExists("out/a/b.txt"));
    /* With the flag at 0 only the last part of the name is used, so no folder is made. */
    CHECK(kx.KXTransactionExtractToDir(t, "a\\c.txt", "out", 0) == 1);
    CHECK(fileExists("out/c.txt") && !fileExists("out/a/c.txt"));
    CHECK(kx.KXTransactionExtractToDir(t, "..\\escape.txt", "out", 1) == 0);
    /* Compares just the fixed first 38 characters and leaves the rest of the message open. */
    CHECK(strncmp(kx.KXGetLastError(), "Could not create directory structure: ", 38) == 0);
    /* A colon in the base name is refused even where the file system would accept it. */
    CHECK(kx.KXTransactionExtractToDir(t, "bad:name", "out", 0) == 0);
    CHECK(sameText(kx.KXGetLastError(), "Could not get base filename."));
    CHECK(kx.KXTransactionExtractToDir(t, "x.txt", "no such dir", 0) == 0);
    CHECK(strncmp(kx.KXGetLastError(), "Could not open no such dir", 26) == 0);
    CHECK(!fileExists("escape.txt"));
}

/* Flags are one byte: a slot whose low byte is 0 reads as false whatever its upper bytes. */
void case_flag_low_byte(void) {
    /* These types declare the flags as 32-bit values, so the whole slot reaches the library.
       Through byte-wide parameters the compiler would narrow 0x100 before the call and the upper
       bytes would never be tested. */
    typedef uint32_t(KX_CALL * CreateWide)(const char*, int32_t, uint32_t, uint32_t);
    typedef int32_t(KX_CALL * AddDirectoryWide)(uint32_t, const char*, uint32_t, const char*);
    typedef int32_t(KX_CALL * ExtractWide)(uint32_t, const char*, const char*, uint32_t);
    CreateWide create = (CreateWide)exportNamed("KXCreateTransaction");
    AddDirectoryWide addDirectory = (AddDirectoryWide)exportNamed("KXTransactionAddDirectory");
    ExtractWide extractToDir = (ExtractWide)exportNamed("KXTransactionExtractToDir");
    uint32_t t;
    uint32_t list;

    makeDirectory("tree");
    makeDirectory("tree/sub");
    writeSample("tree/top.txt", 10, 4);
    writeSample("tree/sub/below.txt", 10, 5);
    CHECK(kx.KXCreateArchive("flags.kx") == 1);
    t = create("flags.kx", -1, 0x100, 0x100);
    CHECK(addDirectory(t, "tree", 0x100, "") == 1);
    CHECK(kx.KXTransactionExecute(t) == 1);
    CHECK(!fileExists("flags.kx.0"));
    list = kx.KXGetArchiveFileList("flags.kx");
    /* If 0x100 were read as true, tree/sub/below.txt would be added as well and the count would be
       2. */
    CHECK(kx.KXFileListGetNumberOfEntries(list) == 1);
    CHECK(sameText(kx.KXFileListGetFileName(list, 0), "top.txt"));

    makeDirectory("out");
    t = create("flags.kx", -1, 0, 0);
    CHECK(extractToDir(t, "x\\flat.txt", "out", 0x100) == 1);
    CHECK(fileExists("out/flat.txt") && !fileExists("out/x/flat.txt"));
}

#if defined(__i386__)
#define STACK_POINTER(sp) __asm__ volatile("movl %%esp, %0" : "=r"(sp))
#else
/* On other targets both readings are 0, so the final comparison holds trivially and only the
   mismatch count tests anything. */
#define STACK_POINTER(sp) ((sp) = 0)
#endif

/* Every export called many times through pointers declared with the C convention: were
   the library to remove its own arguments, the stack pointer would drift by 4 bytes a
   call and the program would fail or crash. */
void case_calling_convention(void) {
    unsigned long before;
    unsigned long after;
    int i;
    /* Failures are summed and checked once after the loop, so one broken export does not report
       300 times. */
    int mismatches = 0;
    writeHeaderFixture("valid.kx", 0x00, 0);
    writeSample("data.bin", 2000, 6);
    makeDirectory("dir");
    makeDirectory("out");
    writeSample("dir/f.txt", 100, 7);
    STACK_POINTER(before);
    for (i = 0; i < 300; ++i) {
        uint32_t list;
        uint32_t t;
        if (kx.KXGetArchiveGUID("valid.kx") == NULL) ++mismatches;
        if (kx.KXGetArchiveGUID("missing.kx") != NULL) ++mismatches;
        if (kx.KXGetLastError()[0] == '\0') ++mismatches;
        /* Recreating the archive empties it, so each round starts from no entries and the adds
           below cannot clash with names from the round before. */
        if (kx.KXCreateArchive("created.kx") != 1) ++mismatches;

        t = kx.KXCreateTransaction("created.kx", 1, 0, 0);
        if (kx.KXTransactionSetGUID(t, "03020100-0504-0706-08090a0b0c0d0e0f") != 1) ++mismatches;
        if (kx.KXTransactionAddFile(t, "a", "data.bin") != 1) ++mismatches;
        if (kx.KXTransactionAddFileUncompressed(t, "b", "data.bin") != 1) ++mismatches;
        if (kx.KXTransactionAddDirectory(t, "dir", 1, "d") != 1) ++mismatches;
        if (kx.KXTransactionInitialize(t) != 1) ++mismatches;
        while (kx.KXTransactionFinished(t) == 0) {
            if (kx.KXTransactionStep(t) < 0) ++mismatches;
            if (kx.KXTransactionGetProgress(t) > kx.KXTransactionGetProgressMax(t)) ++mismatches;
        }
        if (kx.KXTransactionGetErrorProtocol(t) == NULL) ++mismatches;
        if (kx.KXDeleteTransaction(t) != 1) ++mismatches;

        list = kx.KXGetArchiveFileList("created.kx");
        /* The three entries are a, b and the one file from dir. Entry 1 is b, added uncompressed,
           so its archived size is the full 2000. */
        if (kx.KXFileListGetNumberOfEntries(list) != 3 ||
            kx.KXFileListGetFileName(list, 0) == NULL ||
            kx.KXFileListGetOriginalSize(list, 0) != 2000 ||
            kx.KXFileListGetArchivedSize(list, 1) != 2000)
            ++mismatches;
        t = kx.KXCreateTransaction("created.kx", -1, 1, 0);
        /* Whether a is still found after its rename does not matter here: single names that fail
           go into the protocol and Execute still returns 1. */
        if (kx.KXTransactionRename(t, "a", "c") != 1 || kx.KXTransactionDelete(t, "b") != 1 ||
            kx.KXTransactionExtractToFile(t, "a", "a.out") != 1 ||
            kx.KXTransactionExtractToDir(t, "a", ".", 0) != 1 ||
            kx.KXTransactionExtractAll(t, list, "out", 0) != 1 || kx.KXTransactionExecute(t) != 1)
            ++mismatches;
        /* Both handles are released each round, so they do not pile up over 300 rounds. */
        if (kx.KXDeleteTransaction(t) != 1 || kx.KXDeleteArchiveFileList(list) != 1) ++mismatches;
    }
    STACK_POINTER(after);
    CHECK(mismatches == 0);
    CHECK(before == after);
}
