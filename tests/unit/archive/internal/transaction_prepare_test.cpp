// Initializing a transaction: the checks of deletes, renames, adds and extractions against
// the archive's index, the records they leave, and the temporary file of a rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_guid.h"
#include "archive/create_archive.h"
#include "archive/exception.h"
#include "archive/internal/guid_text.h"
#include "archive/transaction.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::Transaction;
using TestSupport::patternBytes;
using TestSupport::readFile;
using TestSupport::TempDir;
using TransactionTestSupport::addFiles;
using TransactionTestSupport::directoryNames;
using TransactionTestSupport::extract;
using TransactionTestSupport::protocolRecords;
using TransactionTestSupport::protocolText;
using TransactionTestSupport::ReadOnlyFile;
using TransactionTestSupport::storedNames;

// The tests compare these texts in full, so a changed wording in the transaction has to be changed
// here too.
const char* const missing = "This file entry does not exist.";
const char* const exists = "This file entry already exists.";
const char* const tooLong = "This file entry name is too long.";

// Builds the text form that protocolRecords is compared with: record(3, "nope", missing) gives
// "3|nope|This file entry does not exist." In the tests below, type 1 stands for an add, 3 for a
// delete, 4 for an extraction and 7 for a rename.
std::string record(int type, const std::string& name, const std::string& message) {
    return std::to_string(type) + "|" + name + "|" + message;
}

// An archive holding a.txt, B.txt and c.txt.
class PrepareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KX::createArchive(archive);
        addFiles(archive,
                 {{"a.txt", "bytes of a"}, {"B.txt", "bytes of B"}, {"c.txt", "bytes of c"}});
    }

    // Must be declared before the archive path, whose initializer calls dir.file; members are
    // initialized in the order of their declaration.
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
};

// "A.TXT" takes a.txt out of the index, so the later "a.txt" misses like a name that was never
// there. A miss is recorded under the name as requested and does not stop the other deletes.
TEST_F(PrepareTest, DeletesHitWithoutRegardToCaseAndOnlyOnce) {
    Transaction transaction(archive, 6, false, false);
    transaction.deleteFile("nope");
    transaction.deleteFile("A.TXT");
    transaction.deleteFile("a.txt");
    transaction.execute();
    EXPECT_EQ((std::vector<std::string>{record(3, "nope", missing), record(3, "a.txt", missing)}),
              protocolRecords(transaction));
    EXPECT_EQ((std::vector<std::string>{"B.txt", "c.txt"}), storedNames(archive));
    EXPECT_EQ("bytes of B", extract(archive, "b.txt"));
}

TEST_F(PrepareTest, RenamedEntryIsFoundUnderItsNewNameOnly) {
    std::string renamed, gone;
    Transaction transaction(archive, 6, false, false);
    transaction.renameFile("A.txt", "z.txt");
    transaction.extractFile("Z.TXT", new IO::StringSink(&renamed));
    transaction.extractFile("a.txt", new IO::StringSink(&gone));
    transaction.addFile("a.txt", new IO::StringSource("new a"), true);
    transaction.addFile("z.TXT", new IO::StringSource("dropped"), true);
    transaction.execute();
    // The add's record comes first although the extraction was requested earlier, because adds are
    // checked before extractions.
    EXPECT_EQ((std::vector<std::string>{record(1, "z.TXT", exists), record(4, "a.txt", missing)}),
              protocolRecords(transaction));
    EXPECT_EQ("bytes of a", renamed);
    EXPECT_EQ("", gone);
    // The index is ordered without regard to case; a bytewise order would put "B.txt" before
    // "a.txt".
    EXPECT_EQ((std::vector<std::string>{"a.txt", "B.txt", "c.txt", "z.txt"}), storedNames(archive));
    EXPECT_EQ("new a", extract(archive, "a.txt"));
    EXPECT_EQ("bytes of a", extract(archive, "z.txt"));
}

TEST_F(PrepareTest, LaterLookupsFindARenamedEntryAtItsNewPlace) {
    std::string out;
    Transaction transaction(archive, 6, false, false);
    // "0.txt" sorts before every other name, so the entry has to move to the front.
    transaction.renameFile("c.txt", "0.txt");
    // Finds the entry by the name the first rename gave it, and in another case. A lookup that
    // still expected the entry at its old place behind B.txt would miss it here.
    transaction.renameFile("0.TXT", "1.txt");
    transaction.extractFile("1.TXT", new IO::StringSink(&out));
    transaction.addFile("1.txt", new IO::StringSource("dropped"), true);
    transaction.execute();
    // The sole record is the refused add, so both renames and the extraction found their entry.
    EXPECT_EQ((std::vector<std::string>{record(1, "1.txt", exists)}), protocolRecords(transaction));
    EXPECT_EQ("bytes of c", out);
    EXPECT_EQ((std::vector<std::string>{"1.txt", "a.txt", "B.txt"}), storedNames(archive));
}

// Deletes are settled before renames, so c.txt is already gone when its rename is checked. Both
// misses keep the spelling of the request and the name to be replaced, not the new name.
TEST_F(PrepareTest, RenameOfADeletedOrMissingNameIsRecorded) {
    Transaction transaction(archive, 6, false, false);
    transaction.deleteFile("c.txt");
    transaction.renameFile("C.TXT", "d.txt");
    transaction.renameFile("nope", "e.txt");
    transaction.execute();
    EXPECT_EQ((std::vector<std::string>{record(7, "C.TXT", missing), record(7, "nope", missing)}),
              protocolRecords(transaction));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "B.txt"}), storedNames(archive));
}

// A rename is not checked against the names already in the archive, unlike an add, which is
// refused when its name is taken. Both entries stay, and the protocol stays empty.
TEST_F(PrepareTest, RenameOntoAnArchivedNameLeavesTwoEqualNames) {
    Transaction transaction(archive, 6, false, false);
    transaction.renameFile("a.txt", "b.TXT");
    transaction.execute();
    EXPECT_TRUE(transaction.errorProtocol().empty());
    std::vector<std::string> names = storedNames(archive);
    // Sorting by bytes puts "B.txt" before "b.TXT", so the comparison does not depend on which of
    // the two the index lists first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"B.txt", "b.TXT", "c.txt"}), names);
}

// An add is checked against the archived entries that remain after the deletes and against the
// adds accepted before it. "NEW.TXT" therefore loses to "new.txt" and "A.TXT" to the archived
// a.txt, while "C.txt" may take the name that the delete freed.
TEST_F(PrepareTest, FirstAddOfANameWinsAndFreedNamesCanBeAdded) {
    Transaction transaction(archive, 6, false, false);
    transaction.deleteFile("c.txt");
    transaction.addFile("new.txt", new IO::StringSource("first"), true);
    transaction.addFile("NEW.TXT", new IO::StringSource("second"), true);
    transaction.addFile("A.TXT", new IO::StringSource("taken"), true);
    transaction.addFile("C.txt", new IO::StringSource("again"), true);
    transaction.execute();
    EXPECT_EQ((std::vector<std::string>{record(1, "NEW.TXT", exists), record(1, "A.TXT", exists)}),
              protocolRecords(transaction));
    // The new entry has the spelling of its add, "C.txt", not that of the deleted "c.txt".
    EXPECT_EQ((std::vector<std::string>{"a.txt", "B.txt", "C.txt", "new.txt"}),
              storedNames(archive));
    EXPECT_EQ("first", extract(archive, "new.txt"));
    EXPECT_EQ("bytes of a", extract(archive, "a.txt"));
    EXPECT_EQ("again", extract(archive, "c.txt"));
}

// Tests both sides of the limit, for adds and for renames: 255 bytes pass and 256 are refused. A
// refused rename leaves its entry under the old name, so a.txt is still stored afterwards.
TEST_F(PrepareTest, NamesLongerThan255BytesAreRefused) {
    const std::string longest(255, 'n');
    const std::string tooLongName(256, 'n');
    Transaction transaction(archive, 6, false, false);
    transaction.addFile(tooLongName, new IO::StringSource("x"), true);
    transaction.addFile(longest, new IO::StringSource("fits"), true);
    transaction.renameFile("a.txt", std::string(256, 'r'));
    transaction.renameFile("B.txt", std::string(255, 'r'));
    transaction.execute();
    // The rename's record precedes the add's although the add was requested first. The rename is
    // recorded under its old name, the add under the name that was too long.
    EXPECT_EQ(
        (std::vector<std::string>{record(7, "a.txt", tooLong), record(1, tooLongName, tooLong)}),
        protocolRecords(transaction));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "c.txt", longest, std::string(255, 'r')}),
              storedNames(archive));
    EXPECT_EQ("fits", extract(archive, longest));
    EXPECT_EQ("bytes of B", extract(archive, std::string(255, 'r')));
}

TEST_F(PrepareTest, RequestsThatMissChangeNothing) {
    const std::string before = readFile(archive);
    std::string out = "stale";
    Transaction transaction(archive, 6, false, false);
    transaction.deleteFile("x");
    transaction.renameFile("y", "z");
    transaction.extractFile("w", new IO::StringSink(&out));
    // The archive's own GUID again is no change either.
    transaction.setGUID(KX::getArchiveGUID(archive));
    transaction.initialize();
    // With no operation queued, the transaction is finished as soon as it is initialized and needs
    // no step.
    EXPECT_TRUE(transaction.isFinished());
    EXPECT_EQ(0u, transaction.progressMax());
    // One record each for the delete, the rename and the extraction; setting the same GUID adds
    // none.
    EXPECT_EQ(3u, transaction.errorProtocol().size());
    EXPECT_EQ("", out);  // the sink was made, and nothing was written into it
    EXPECT_EQ(before, readFile(archive));
    EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
}

// Requests are queued in a different order from the one expected, so the records show the order of
// the checks: deletes, renames, adds, then extractions. The failure of "bad" comes last because
// its name is found by the checks and its bytes are not read until the run.
TEST(PrepareOrderTest, RecordsComeInTheOrderOfTheChecksThenOfTheRun) {
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
    using OperationTestSupport::StoredEntry;
    KX::Internal::FileEntry bad;
    bad.name = "bad";
    // Marks the stored text as deflated, which it is not, so extracting it has to fail while the
    // archive is otherwise readable.
    bad.flags = KX::Internal::flagDeflated;
    bad.dataSize = 100;
    KX::Internal::FileEntry good;
    good.name = "good";
    OperationTestSupport::writeArchive(
        archive, {StoredEntry{bad, "this is no zlib stream"}, StoredEntry{good, "fine"}});

    std::string badOut, goodOut, unused;
    Transaction transaction(archive, 6, false, false);
    transaction.extractFile("bad", new IO::StringSink(&badOut));
    transaction.extractFile("nope", new IO::StringSink(&unused));
    transaction.extractFile("GOOD", new IO::StringSink(&goodOut));
    transaction.addFile("Good", new IO::StringSource("x"), true);
    transaction.renameFile("gone", "x");
    transaction.deleteFile("lost");
    transaction.execute();
    EXPECT_EQ((std::vector<std::string>{
                  record(3, "lost", missing), record(7, "gone", missing), record(1, "Good", exists),
                  record(4, "nope", missing),
                  record(4, "bad", "Exception was raised when running operation.")}),
              protocolRecords(transaction));
    // The failed extraction of "bad" does not keep the next one from delivering its bytes.
    EXPECT_EQ("fine", goodOut);
}

// A rename that hits gives the transaction something to write, so initialize has to open the
// archive for writing and fails. The delete that misses is there to show that records made before
// that failure are kept.
TEST_F(PrepareTest, ReadOnlyArchiveCannotBeUpdatedInPlace) {
    ReadOnlyFile readOnly(archive);
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make a file unwritable here";
    const std::string before = readFile(archive);

    // Reading needs no write access.
    EXPECT_EQ("bytes of c", extract(archive, "c.txt"));

    Transaction transaction(archive, 6, false, false);
    transaction.deleteFile("x");
    transaction.renameFile("a.txt", "d.txt");
    try {
        transaction.initialize();
        FAIL() << "an in-place update of a read-only archive";
    } catch (const KX::InvalidArchive& e) {
        EXPECT_EQ("Could not open archive file.", e.message);
        EXPECT_EQ(archive, e.archivePath);
    }
    EXPECT_EQ((std::vector<std::string>{record(3, "x", missing)}), protocolRecords(transaction));
    EXPECT_EQ(before, readFile(archive));
}

// The temporary file of a rewrite. Its name comes from a generator that every process
// starts from the same seed and that all transactions of a process share.
class TempFileTest : public PrepareTest {
  protected:
    // The names the generator draws, in order, worked out once per process and then shared by the
    // tests. Their positions let a test foresee which name the next rewrite will try.
    static const std::vector<std::string>& sequence() {
        static const std::vector<std::string> names =
            TransactionTestSupport::tempNameSequence(100000);
        return names;
    }

    // Starts a rewrite, finds its empty temporary file and abandons it, which removes the
    // file; returns the position of its name in the sequence.
    std::size_t drawPosition() {
        // The names present beforehand are subtracted from a second listing, which leaves the
        // temporary file whatever else a test has planted in the directory.
        const std::set<std::string> before = directoryNames(dir.path());
        std::vector<std::string> added;
        {
            Transaction transaction(archive, 6, true, false);
            // The rewrite flag alone would start nothing; the add gives the transaction something
            // to write, and so a temporary file.
            transaction.addFile("probe", new IO::StringSource("x"), true);
            transaction.initialize();
            for (const std::string& name : directoryNames(dir.path())) {
                if (before.count(name) == 0) added.push_back(name);
            }
            if (added.size() == 1) {
                EXPECT_EQ("", readFile(dir.file(added[0])));
            }
        }
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // added and 0 returned.
        if (added.size() != 1) {
            ADD_FAILURE() << added.size() << " new files";
            return 0;
        }
        // The block above has ended and with it the transaction, whose destructor must have
        // removed the file.
        EXPECT_FALSE(std::filesystem::exists(dir.file(added[0])));
        const auto found = std::find(sequence().begin(), sequence().end(), added[0]);
        if (found == sequence().end()) ADD_FAILURE() << added[0] << " is not a drawn name";
        return static_cast<std::size_t>(found - sequence().begin());
    }
};

// The two names after the last drawn one are occupied, so the next draw must land on last + 3. The
// files found there must be left as they were.
TEST_F(TempFileTest, TakenNamesAreSkippedAndNeverOpened) {
    const std::size_t last = drawPosition();
    TestSupport::writeFile(dir.file(sequence()[last + 1]), "someone's file");
#ifndef _WIN32
    // A planted link must not lead the new version anywhere.
    std::filesystem::create_symlink(dir.file("victim"), dir.file(sequence()[last + 2]));
#else
    TestSupport::writeFile(dir.file(sequence()[last + 2]), "");
#endif
    EXPECT_EQ(last + 3, drawPosition());
    EXPECT_EQ("someone's file", readFile(dir.file(sequence()[last + 1])));
    // Opening the dangling link for writing would have created its target.
    EXPECT_FALSE(std::filesystem::exists(dir.file("victim")));
    // The name at last + 3 is free again by now, yet the generator only moves forward and gives
    // the next one.
    EXPECT_EQ(last + 4, drawPosition());
}

TEST_F(TempFileTest, GivesUpAfter10000TakenNames) {
    const std::size_t last = drawPosition();
    // The loop below uses names up to last + 10000, and the final draw must still be found at last
    // + 10001.
    ASSERT_LT(last + 10001, sequence().size());
    for (std::size_t n = last + 1; n <= last + 10000; ++n) {
        TestSupport::writeFile(dir.file(sequence()[n]), "");
    }
    const std::string before = readFile(archive);
    Transaction transaction(archive, 6, false, false);
    // A delete makes the transaction rewrite the archive, even with both flags off, so it needs a
    // temporary file.
    transaction.deleteFile("a.txt");
    try {
        transaction.initialize();
        FAIL() << "no temporary name was free";
    } catch (const KX::InvalidArchive& e) {
        EXPECT_EQ("Could not open archive file.", e.message);
    }
    EXPECT_EQ(before, readFile(archive));
    // The 10000 planted files and pack.dat itself: the failed attempt left nothing behind.
    EXPECT_EQ(10001u, directoryNames(dir.path()).size());
    // Exactly 10000 names were tried: with the last of them free again, the next draw is
    // the one after it.
    std::filesystem::remove(dir.file(sequence()[last + 10000]));
    // Had the search stopped after 9999 names, this draw would return the freed last + 10000
    // instead.
    EXPECT_EQ(last + 10001, drawPosition());
}

// A name without a directory part must work for the temporary file and the backup as well. Keeping
// the old version forces the rewrite and leaves it as pack.dat.0.
TEST(TempFileBareNameTest, BareArchiveNameRewritesInTheCurrentDirectory) {
    TempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    KX::createArchive("pack.dat");
    addFiles("pack.dat", {{"a", "old"}});
    {
        Transaction transaction("pack.dat", 6, false, true);
        transaction.addFile("b", new IO::StringSource("new"), true);
        transaction.execute();
        EXPECT_EQ("", protocolText(transaction));
    }
    // Both results are collected while the relative name still resolves, and checked after the old
    // working directory is back. The change back also has to come before TempDir goes, as Windows
    // does not remove a directory that is in use as the current one.
    const std::set<std::string> names = directoryNames(dir.path());
    const std::vector<std::string> stored = storedNames("pack.dat");
    std::filesystem::current_path(previous);
    EXPECT_EQ((std::set<std::string>{"pack.dat", "pack.dat.0"}), names);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), stored);
}

}  // namespace
