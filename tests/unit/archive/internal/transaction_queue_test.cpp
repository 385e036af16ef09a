// Which operations a transaction runs, and how it writes the archive: only read, updated
// in place, or rewritten into a new version.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_guid.h"
#include "archive/exception.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/byte_codec.h"
#include "archive/internal/file_index.h"
#include "archive/internal/guid_text.h"
#include "archive/transaction.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::Transaction;
using KX::Internal::FileEntry;
using Ops = std::vector<std::string>;
using TestSupport::patternBytes;
using TestSupport::readFile;
using TestSupport::TempDir;
using TransactionTestSupport::addFiles;
using TransactionTestSupport::directoryNames;
using TransactionTestSupport::extract;
using TransactionTestSupport::protocolText;
using TransactionTestSupport::ReadOnlyFile;
using TransactionTestSupport::runTraced;
using TransactionTestSupport::storedNames;

// A GUID whose encoded header is as short as it gets, one whose header is longer, and
// another with a header of that same length.
const std::string shortHeaderGuid(16, '\0');
const std::string longHeaderGuid("\x93\x1f\xe2\x07\x5c\xb8\x41\xaa\x0d\x76\xc3\x28\xf1\x9e\x64\x3b",
                                 16);
const std::string sameLengthGuid("\x79\x42\xbd\xf2\x21\x06\xf0\x84\x77\x62\xf0\xf3\xcb\x4d\x76\x4d",
                                 16);

// An archive with the given GUID that holds a.txt and b.txt.
class QueueTest : public ::testing::Test {
  protected:
    // Replaces whatever is at the path with an empty archive of the given GUID and then adds the
    // two files, so a test can call it again to start over. The different sizes and patterns make
    // a mixed-up entry show.
    void makeArchive(const std::string& guid = longHeaderGuid) {
        OperationTestSupport::writeArchive(archive, {}, guid);
        addFiles(archive, {{"a.txt", patternBytes(5000, 1)}, {"b.txt", patternBytes(7000, 2)}});
    }
    void SetUp() override { makeArchive(); }

    std::uintmax_t archiveLength() const { return std::filesystem::file_size(archive); }
    // Reads the index from the file on each call, so a copy taken before a transaction can be
    // compared with one taken after it. In a fresh archive a.txt is at 0 and b.txt at 1.
    std::vector<FileEntry> index() const { return KX::Internal::readFileIndex(archive, true); }

    TempDir dir;
    const std::string archive = dir.file("pack.dat");
};

// Both the rewrite and the keep flag are set, yet neither has an effect without a change to write:
// no backup appears and the bytes stay the same.
TEST_F(QueueTest, OnlyExtractsReadTheArchiveAndWriteNothing) {
    const std::string before = readFile(archive);
    // Nothing to write, so not even a rewriting transaction needs write access.
    ReadOnlyFile readOnly(archive);
    std::string a, b;
    Transaction transaction(archive, 6, true, true);
    transaction.extractFile("B.TXT", new IO::StringSink(&b));
    transaction.extractFile("a.txt", new IO::StringSink(&a));
    // An entry of the trace is the operation's type and its name. Extractions run in the order of
    // their requests, not of the index, and show the archive's spelling, "b.txt" for "B.TXT".
    EXPECT_EQ((Ops{"4:b.txt", "4:a.txt"}), runTraced(transaction));
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ(patternBytes(5000, 1), a);
    EXPECT_EQ(patternBytes(7000, 2), b);
    EXPECT_EQ(before, readFile(archive));
    EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
}

TEST_F(QueueTest, SameNameExtractedTwiceRunsTwiceAndCountsTwice) {
    std::string first, second;
    Transaction transaction(archive, 6, false, false);
    transaction.extractFile("a.txt", new IO::StringSink(&first));
    transaction.extractFile("A.txt", new IO::StringSink(&second));
    transaction.initialize();
    // The maximum counts the archived size, not the 5000 bytes that come out, and counts it once
    // per request.
    EXPECT_EQ(2 * index()[0].archivedSize, transaction.progressMax());
    while (!transaction.isFinished()) transaction.step();
    EXPECT_EQ(first, second);
    EXPECT_EQ(patternBytes(5000, 1), first);
}

// A rename touches nothing but the index, so the transaction seeks to the old index and writes the
// new one over it. The entries' bytes do not move, which the equal offsets show.
TEST_F(QueueTest, RenamesAloneUpdateInPlaceAndKeepTheFileLength) {
    const std::uintmax_t length = archiveLength();
    const std::vector<FileEntry> before = index();
    Transaction transaction(archive, 6, false, false);
    transaction.renameFile("a.txt", "x");
    transaction.renameFile("b.txt", "y");
    EXPECT_EQ((Ops{"6:Seeking", "6:File index"}), runTraced(transaction));
    EXPECT_EQ("", protocolText(transaction));
    // The shorter index is followed by zero bytes up to the old end.
    EXPECT_EQ(length, archiveLength());
    const std::vector<FileEntry> after = index();
    ASSERT_EQ(2u, after.size());
    EXPECT_EQ("x", after[0].name);
    EXPECT_EQ(before[0].offset, after[0].offset);
    EXPECT_EQ(before[1].offset, after[1].offset);
    EXPECT_EQ(patternBytes(5000, 1), extract(archive, "x"));
    EXPECT_EQ(patternBytes(7000, 2), extract(archive, "y"));
    EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
}

// A new header that fits into the room of the old one can be written at the front without moving
// an entry. The index is written again as well, although no entry changed.
TEST_F(QueueTest, GuidWithAHeaderNotLongerIsWrittenInPlace) {
    const std::size_t oldLength = KX::Internal::makeArchiveHeader(longHeaderGuid).size();
    // The header is compressed, so its length depends on the GUID's bytes. These checks make sure
    // that the constants still give one shorter and one equally long header.
    ASSERT_LT(KX::Internal::makeArchiveHeader(shortHeaderGuid).size(), oldLength);
    ASSERT_EQ(KX::Internal::makeArchiveHeader(sameLengthGuid).size(), oldLength);
    for (const std::string& raw : {shortHeaderGuid, sameLengthGuid}) {
        // The previous round replaced the header, so each GUID starts from an archive with the
        // long one again.
        makeArchive(longHeaderGuid);
        const std::uintmax_t length = archiveLength();
        const std::string guid = KX::Internal::guidToString(raw);
        SCOPED_TRACE(guid);
        Transaction transaction(archive, 6, false, false);
        transaction.setGUID(guid);
        EXPECT_EQ((Ops{"5:File header", "6:Seeking", "6:File index"}), runTraced(transaction));
        EXPECT_EQ(guid, KX::getArchiveGUID(archive));
        EXPECT_EQ(length, archiveLength());
        EXPECT_EQ(patternBytes(5000, 1), extract(archive, "a.txt"));
        EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
    }
}

// A valid header stream one byte shorter than the one zlib makes for the same GUID (a
// fixed-Huffman block with two short matches). A new header as long as zlib's own for the
// old GUID would reach into the first entry.
TEST_F(QueueTest, GuidLongerThanTheStoredHeaderRewrites) {
    // The length is given because the literal holds zero bytes, the first of which would otherwise
    // end the string.
    const std::string oldGuid("\x00\x00\x01\x02\x02\x02\x00\x01\x01\x00\x00\x02\x00\x00\x00\x00",
                              16);
    const std::string shortHeader =
        TestSupport::fromHex("789cfbbff082a17704031303032313131303232303900d040049530352");
    // The hand-made header has 29 bytes, so zlib's own must have 30 for the test to mean anything.
    ASSERT_EQ(KX::Internal::makeArchiveHeader(oldGuid).size(), shortHeader.size() + 1);
    std::string newGuid = oldGuid;
    // Looks for another GUID whose header also has 30 bytes by changing the last byte. It starts
    // at 1 because 0 would give the old GUID again.
    for (int byte = 1; byte < 256; ++byte) {
        newGuid[15] = static_cast<char>(byte);
        if (KX::Internal::makeArchiveHeader(newGuid).size() == shortHeader.size() + 1) break;
    }
    // Fails the test here if none of the 255 values gave the wanted length.
    ASSERT_EQ(KX::Internal::makeArchiveHeader(newGuid).size(), shortHeader.size() + 1);

    const std::string data = patternBytes(100, 3);
    KX::Internal::FileEntry record;
    record.name = "a.txt";
    // The entry begins right behind the header, at offset 29. A header of 30 bytes written in
    // place would overwrite the first byte of its data.
    record.offset = static_cast<std::uint32_t>(shortHeader.size());
    record.archivedSize = record.dataSize = static_cast<std::uint32_t>(data.size());
    const std::string index = KX::Internal::serializeFileIndex({record});
    std::string file = shortHeader + data + index;
    // The trailer counts itself: it holds the index's length plus its own 4 bytes, the distance
    // from the end of the file back to the start of the index.
    KX::Internal::put(file, static_cast<std::uint32_t>(index.size() + 4));
    TestSupport::writeFile(archive, file);
    // Shows that the archive put together by hand is readable before the transaction is tried on
    // it.
    ASSERT_EQ(data, extract(archive, "a.txt"));

    const std::string guid = KX::Internal::guidToString(newGuid);
    Transaction transaction(archive, 6, false, false);
    transaction.setGUID(guid);
    // The copy of a.txt marks a rewrite; an update in place would show "6:Seeking" instead.
    // Comparing the lengths of two freshly made headers, 30 and 30, would have chosen the latter,
    // so the room in the file itself has to decide.
    EXPECT_EQ((Ops{"5:File header", "2:a.txt", "6:File index"}), runTraced(transaction));
    EXPECT_EQ(guid, KX::getArchiveGUID(archive));
    EXPECT_EQ(data, extract(archive, "a.txt"));
}

// Here the difference shows in the freshly made headers too. The longer one would run into a.txt,
// so both entries are copied behind it into a new file, which then takes the archive's place.
TEST_F(QueueTest, GuidWithALongerHeaderRewrites) {
    makeArchive(shortHeaderGuid);
    ASSERT_GT(KX::Internal::makeArchiveHeader(longHeaderGuid).size(),
              KX::Internal::makeArchiveHeader(shortHeaderGuid).size());
    const std::string guid = KX::Internal::guidToString(longHeaderGuid);
    Transaction transaction(archive, 6, false, false);
    transaction.setGUID(guid);
    EXPECT_EQ((Ops{"5:File header", "2:a.txt", "2:b.txt", "6:File index"}), runTraced(transaction));
    EXPECT_EQ(guid, KX::getArchiveGUID(archive));
    EXPECT_EQ(patternBytes(5000, 1), extract(archive, "a.txt"));
    EXPECT_EQ(patternBytes(7000, 2), extract(archive, "b.txt"));
    EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
}

// The extraction is requested last and runs first, and it finds z.txt because renames are settled
// before extractions are looked up. The add's bytes go where the old index began, and the new
// index follows them.
TEST_F(QueueTest, AddsInPlaceGoWhereTheOldIndexWasAndExtractsRunFirst) {
    const std::vector<FileEntry> before = index();
    const std::string guid = KX::getArchiveGUID(archive);
    std::string renamed;
    Transaction transaction(archive, 6, false, false);
    transaction.addFile("c.txt", new IO::StringSource(patternBytes(3000, 3)), true);
    transaction.renameFile("a.txt", "z.txt");
    transaction.extractFile("z.txt", new IO::StringSink(&renamed));
    EXPECT_EQ((Ops{"4:z.txt", "6:Seeking", "1:c.txt", "6:File index"}), runTraced(transaction));
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ(patternBytes(5000, 1), renamed);

    const std::vector<FileEntry> after = index();
    ASSERT_EQ(3u, after.size());
    EXPECT_EQ("b.txt", after[0].name);
    EXPECT_EQ(before[1].offset, after[0].offset);
    EXPECT_EQ("c.txt", after[1].name);
    // The end of b.txt, the last entry in the file, is where the old index started.
    EXPECT_EQ(before[1].offset + before[1].archivedSize, after[1].offset);
    // The renamed a.txt now sorts last, but its bytes are still at the front of the file.
    EXPECT_EQ(before[0].offset, after[2].offset);
    EXPECT_EQ(guid, KX::getArchiveGUID(archive));
    EXPECT_EQ(patternBytes(3000, 3), extract(archive, "c.txt"));
    EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
}

// A delete leads to a rewrite though neither flag asks for one. No GUID was set, so the new header
// has to be made from the one the archive already has, and the deleted entry gets no copy.
TEST_F(QueueTest, OneDeleteRewritesWithTheArchivesOwnGuid) {
    const std::string guid = KX::getArchiveGUID(archive);
    Transaction transaction(archive, 6, false, false);
    transaction.deleteFile("A.TXT");
    EXPECT_EQ((Ops{"5:File header", "2:b.txt", "6:File index"}), runTraced(transaction));
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ(guid, KX::getArchiveGUID(archive));
    EXPECT_EQ((std::vector<std::string>{"b.txt"}), storedNames(archive));
    EXPECT_EQ(patternBytes(7000, 2), extract(archive, "b.txt"));
    // The old version is gone and no temporary file is left.
    EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
}

// Either flag alone is enough to turn an add that could be made in place into a rewrite. The
// operations are the same in both cases; the difference is whether the old version stays as
// pack.dat.0.
TEST_F(QueueTest, RewriteOrKeepOldVersionCopiesEveryEntry) {
    struct Case {
        bool rewrite;
        bool keepOldVersion;
        std::set<std::string> files;
    };
    for (const Case& c :
         {Case{true, false, {"pack.dat"}}, Case{false, true, {"pack.dat", "pack.dat.0"}}}) {
        SCOPED_TRACE(c.rewrite ? "rewrite" : "keep old version");
        makeArchive();
        // Clears a backup that an earlier round may have left, which would otherwise show up in
        // the listing or push the next one to another number. Removing a file that is not there is
        // no error.
        std::filesystem::remove(dir.file("pack.dat.0"));
        const std::string old = readFile(archive);
        Transaction transaction(archive, 6, c.rewrite, c.keepOldVersion);
        transaction.addFile("c.txt", new IO::StringSource("new"), true);
        EXPECT_EQ((Ops{"5:File header", "2:a.txt", "2:b.txt", "1:c.txt", "6:File index"}),
                  runTraced(transaction));
        EXPECT_EQ(c.files, directoryNames(dir.path()));
        if (c.keepOldVersion) {
            // The backup is the old archive byte for byte.
            EXPECT_EQ(old, readFile(dir.file("pack.dat.0")));
        }
        EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "c.txt"}), storedNames(archive));
        EXPECT_EQ(patternBytes(7000, 2), extract(archive, "b.txt"));
        EXPECT_EQ("new", extract(archive, "c.txt"));
    }
}

TEST_F(QueueTest, DroppedRequestsGetNoOperation) {
    const std::uint32_t sizeOfA = index()[0].archivedSize;
    std::string unused;
    Transaction transaction(archive, 6, false, false);
    transaction.addFile("A.txt", new IO::StringSource(patternBytes(9000)), true);
    transaction.addFile("c.txt", new IO::StringSource("12345"), true);
    transaction.extractFile("nope", new IO::StringSink(&unused));
    transaction.extractFile("a.txt", new IO::StringSink(&unused));
    transaction.initialize();
    // Just the accepted requests count: the archived size of a.txt for its extraction and 5 for
    // the bytes of "12345". The 9000 bytes of the refused add are left out.
    EXPECT_EQ(sizeOfA + 5u, transaction.progressMax());
    // One record for the add of a name that is taken and one for the extraction that finds
    // nothing.
    EXPECT_EQ(2u, transaction.errorProtocol().size());
}

}  // namespace
