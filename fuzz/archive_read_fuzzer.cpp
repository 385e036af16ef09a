// The input is an archive file; the harness reads it the way a host lists an archive.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "KX_DOded.h"
#include "scratch.h"

namespace {

using Fuzz::check;

void checkGuidText(const char* text) {
    const std::size_t length = std::strlen(text);
    // Groups of 8, 4, 4 and 16 lowercase hex digits with three dashes between them: 8 + 4 + 4 + 16
    // + 3 = 35.
    check(length == 35, "GUID text of " + std::to_string(length) + " characters");
    for (std::size_t i = 0; i < length; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18;
        const char c = text[i];
        check(dash ? c == '-' : (std::isdigit(c) || (c >= 'a' && c <= 'f')),
              std::string("GUID text ") + text);
    }
}

// The archive's own order: bytes compared after folding 'A' to 'Z'.
bool foldedLess(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int x = std::tolower(static_cast<unsigned char>(*a));
        const int y = std::tolower(static_cast<unsigned char>(*b));
        // The terminator counts as 0, so a name that is a prefix of another sorts first: "ab"
        // comes before "abc".
        if (x != y) return x < y;
        if (x == 0) return false;
    }
}

void checkFileList(std::uint32_t list) {
    const std::uint32_t count = KXFileListGetNumberOfEntries(list);
    const char* previous = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const char* name = KXFileListGetFileName(list, i);
        check(name != nullptr, "no name for entry " + std::to_string(i));
        check(std::strlen(name) <= 255, "a name longer than an index can hold");
        // Only a name that sorts before its predecessor fails; equal names, also those that differ
        // just in case, may follow each other.
        check(previous == nullptr || !foldedLess(name, previous), "entries out of order");
        previous = name;
        KXFileListGetOriginalSize(list, i);
        KXFileListGetArchivedSize(list, i);
    }
    // count is one past the last valid index, so the list has to answer with null here and with
    // zero sizes below.
    check(KXFileListGetFileName(list, count) == nullptr, "a name past the last entry");
    check(
        KXFileListGetOriginalSize(list, count) == 0 && KXFileListGetArchivedSize(list, count) == 0,
        "sizes past the last entry");
    check(KXDeleteArchiveFileList(list) == 1, "the list could not be released");
    // The second release of the same handle has to be refused with 0 instead of being carried out
    // again.
    check(KXDeleteArchiveFileList(list) == 0, "the list was released twice");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Scratch scratch;
    const std::string archive = scratch.path("a.kx");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Fuzz::writeFile(archive, bytes);

    // The GUID and the list are judged separately, since either call may refuse a damaged file by
    // itself. A refusal is acceptable as long as an error text comes with it.
    if (const char* guid = KXGetArchiveGUID(archive.c_str())) {
        checkGuidText(guid);
    } else {
        check(*KXGetLastError() != '\0', "KXGetArchiveGUID failed without a text");
    }
    if (const std::uint32_t list = KXGetArchiveFileList(archive.c_str())) {
        checkFileList(list);
    } else {
        check(*KXGetLastError() != '\0', "KXGetArchiveFileList failed without a text");
    }
    check(Fuzz::readFile(archive) == bytes, "reading changed the archive");
    return 0;
}
