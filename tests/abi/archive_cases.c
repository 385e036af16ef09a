/* What a host sees of the archive, GUID, file-list and error exports. */
#include <stdio.h>
#include <string.h>

#include "abi_host.h"

/* Calls the archive exports through the function pointers in kx and compares what they return with
   the last-error text they leave. The cases write their fixtures by relative name in the working
   directory, then ask for a GUID, create an archive or list one. Expected handle numbers such as 1
   and 2, and an empty error text at the start, hold only if no earlier case has left lists or
   errors in the library. */
void case_last_error_empty(void) {
    const char* text = kx.KXGetLastError();
    CHECK(sameText(text, ""));
}

void case_guid_valid(void) {
    writeHeaderFixture("valid.kx", 0x00, 0);
    /* Bytes 00 to 0f read as one 32-bit and two 16-bit little-endian numbers, then the last eight
       bytes in order with no fourth dash. */
    CHECK(sameText(kx.KXGetArchiveGUID("valid.kx"), "03020100-0504-0706-08090a0b0c0d0e0f"));
    CHECK(sameText(kx.KXGetLastError(), ""));
}

void case_guid_missing(void) {
    CHECK(kx.KXGetArchiveGUID("no such archive.kx") == NULL);
    CHECK(sameText(kx.KXGetLastError(), "Could not open archive file."));
}

void case_guid_broken(void) {
    writeBytes("text.kx", "just some text\n", 15);
    CHECK(kx.KXGetArchiveGUID("text.kx") == NULL);
    CHECK(sameText(kx.KXGetLastError(), "Zlib Error: incorrect header check"));

    /* An empty file makes zlib run out of input, so it gets another text than wrong bytes do. */
    writeBytes("empty.kx", "", 0);
    CHECK(kx.KXGetArchiveGUID("empty.kx") == NULL);
    CHECK(sameText(kx.KXGetLastError(), "Zlib Error: Unexpected end of input."));

    writeHeaderFixture("magic.kx", 0x00, 1);
    CHECK(kx.KXGetArchiveGUID("magic.kx") == NULL);
    CHECK(sameText(kx.KXGetLastError(), "Invalid KX archive header."));
}

void case_guid_null_text(void) {
    CHECK(kx.KXGetArchiveGUID(NULL) == NULL);
    CHECK(sameText(kx.KXGetLastError(), "Null pointer passed as a text argument."));
}

/* A failure's text outlives later successes; a failure leaves the last GUID text intact. */
void case_text_lifetimes(void) {
    const char* first;
    const char* second;
    writeHeaderFixture("first.kx", 0x00, 0);
    writeHeaderFixture("second.kx", 0x10, 0);

    /* Failing first puts a known text in place; if success cleared it, the checks after both good
       calls would see "". */
    CHECK(kx.KXGetArchiveGUID("missing.kx") == NULL);
    first = kx.KXGetArchiveGUID("first.kx");
    CHECK(sameText(first, "03020100-0504-0706-08090a0b0c0d0e0f"));
    CHECK(sameText(kx.KXGetLastError(), "Could not open archive file."));

    /* text.kx is not written here, so this is another failed open. The last check relies on that:
       a plain text file would leave a zlib message. */
    CHECK(kx.KXGetArchiveGUID("text.kx") == NULL);
    CHECK(sameText(first, "03020100-0504-0706-08090a0b0c0d0e0f"));

    second = kx.KXGetArchiveGUID("second.kx");
    CHECK(sameText(second, "13121110-1514-1716-18191a1b1c1d1e1f"));
    CHECK(sameText(kx.KXGetLastError(), "Could not open archive file."));
}

void case_create_and_list(void) {
    uint32_t list;
    const char* firstGuid;
    char guid[40];
    /* Non-archive content shows that creation replaces what was there. */
    writeBytes("new.kx", "old content that must go", 24);
    CHECK(kx.KXCreateArchive("new.kx") == 1);
    firstGuid = kx.KXGetArchiveGUID("new.kx");
    /* 8 + 4 + 4 + 16 digits and three dashes make 35. */
    CHECK(firstGuid != NULL && strlen(firstGuid) == 35);
    /* Copied because later GUID calls may reuse the returned text. */
    if (firstGuid != NULL) strcpy(guid, firstGuid);

    list = kx.KXGetArchiveFileList("new.kx");
    CHECK(list == 1);
    CHECK(kx.KXFileListGetNumberOfEntries(list) == 0);
    CHECK(kx.KXFileListGetFileName(list, 0) == NULL);

    /* Creating again replaces the archive, with a new GUID. */
    CHECK(kx.KXCreateArchive("new.kx") == 1);
    CHECK(kx.KXGetArchiveGUID("new.kx") != NULL &&
          strcmp(kx.KXGetArchiveGUID("new.kx"), guid) != 0);
    CHECK(sameText(kx.KXGetLastError(), ""));
}

void case_create_and_list_failures(void) {
    CHECK(kx.KXCreateArchive("no such dir/a.kx") == 0);
    CHECK(sameText(kx.KXGetLastError(), "Could not open file for output."));
    CHECK(kx.KXGetArchiveFileList("missing.kx") == 0);
    /* This wording differs from the GUID export's "Could not open archive file.", so the two texts
       are not interchangeable. */
    CHECK(sameText(kx.KXGetLastError(), "Could not open the archive."));
    CHECK(kx.KXCreateArchive(NULL) == 0);
    CHECK(sameText(kx.KXGetLastError(), "Null pointer passed as a text argument."));
    CHECK(kx.KXGetArchiveFileList(NULL) == 0);
    CHECK(sameText(kx.KXGetLastError(), "Null pointer passed as a text argument."));
    writeBytes("text.kx", "just some text\n", 15);
    CHECK(kx.KXGetArchiveFileList("text.kx") == 0);
    CHECK(sameText(kx.KXGetLastError(), "No valid file index offset."));
}

/* Order, sizes, bounds and handles; the queries never touch the last-error text. */
void case_list_queries(void) {
    uint32_t first;
    uint32_t second;
    writeListFixture("two.kx");
    /* Leaves a known error text, which the end of the case expects unchanged. */
    CHECK(kx.KXGetArchiveGUID("missing.kx") == NULL);

    first = kx.KXGetArchiveFileList("two.kx");
    second = kx.KXGetArchiveFileList("two.kx");
    CHECK(first == 1 && second == 2);
    CHECK(kx.KXFileListGetNumberOfEntries(first) == 2);
    CHECK(sameText(kx.KXFileListGetFileName(first, 0), "A.txt"));
    CHECK(sameText(kx.KXFileListGetFileName(first, 1), "b.txt"));
    CHECK(kx.KXFileListGetOriginalSize(first, 0) == 7 &&
          kx.KXFileListGetArchivedSize(first, 0) == 7);
    CHECK(kx.KXFileListGetOriginalSize(first, 1) == 100 &&
          kx.KXFileListGetArchivedSize(first, 1) == 10);

    CHECK(kx.KXFileListGetFileName(first, 2) == NULL);
    /* The largest index would wrap to 0 in a bounds test that adds 1. */
    CHECK(kx.KXFileListGetFileName(first, 0xFFFFFFFFu) == NULL);
    CHECK(kx.KXFileListGetOriginalSize(first, 2) == 0 &&
          kx.KXFileListGetArchivedSize(first, 2) == 0);
    CHECK(kx.KXFileListGetNumberOfEntries(0) == 0 && kx.KXFileListGetFileName(0, 0) == NULL);
    CHECK(kx.KXFileListGetNumberOfEntries(7) == 0 && kx.KXFileListGetArchivedSize(7, 0) == 0);

    /* A list is a snapshot: it outlives its archive. */
    remove("two.kx");
    CHECK(sameText(kx.KXFileListGetFileName(second, 1), "b.txt"));

    CHECK(kx.KXDeleteArchiveFileList(first) == 1);
    /* Deleting twice reports 0 and sets no error text. */
    CHECK(kx.KXDeleteArchiveFileList(first) == 0);
    CHECK(kx.KXFileListGetNumberOfEntries(first) == 0 &&
          kx.KXFileListGetFileName(first, 0) == NULL);
    CHECK(kx.KXFileListGetNumberOfEntries(second) == 2);
    CHECK(sameText(kx.KXGetLastError(), "Could not open archive file."));

    /* The released number is handed out again. */
    CHECK(kx.KXCreateArchive("empty.kx") == 1);
    CHECK(kx.KXGetArchiveFileList("empty.kx") == 1);
    /* Number 2 is still held, so after 1 the next one is 3. */
    CHECK(kx.KXGetArchiveFileList("empty.kx") == 3);
}
