// Running a transaction: progress, operations that fail and are dropped or tried again, the
// commit of a rewrite through a numbered backup, and what a transaction leaves when it cannot
// finish: a host that cancels part-way, a source that delivers less than it was measured to
// hold, a rewrite through a linked directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "archive/archive_guid.h"
#include "archive/create_archive.h"
#include "archive/exception.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/file_index.h"
#include "archive/transaction.h"
#include "io/file_source.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::Transaction;
using KX::Internal::FileEntry;
using OperationTestSupport::deflateBytes;
using OperationTestSupport::testGuid;
using TestSupport::nativeSeparators;
using TestSupport::patternBytes;
using TestSupport::randomBytes;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;
using TransactionTestSupport::addFiles;
using TransactionTestSupport::CommitTest;
using TransactionTestSupport::directoryNames;
using TransactionTestSupport::extract;
using TransactionTestSupport::protocolRecords;
using TransactionTestSupport::protocolText;
using TransactionTestSupport::storedNames;

const char* const raised = "Exception was raised when running operation.";

// An archive whose index may describe its bytes wrongly: a record's archivedSize stands
// unless it is 0.
void writeDescribedArchive(const std::string& path,
                           const std::vector<OperationTestSupport::StoredEntry>& items) {
    OperationTestSupport::writeArchive(path, items, testGuid(), true);
}

FileEntry entry(const std::string& name, std::uint8_t flags, std::uint32_t archivedSize = 0,
                std::uint32_t dataSize = 0) {
    FileEntry e;
    e.name = name;
    e.flags = flags;
    e.archivedSize = archivedSize;
    e.dataSize = dataSize;
    return e;
}

class RunTest : public ::testing::Test {
  protected:
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
};

TEST_F(RunTest, DamagedEntriesAreDroppedAndLaterExtractionsStillWork) {
    // "cut" claims more bytes than the file holds; "corrupt" is no zlib stream. Both are
    // stored before "good", so the archive stream is left failed before "good" runs.
    writeDescribedArchive(
        archive, {{entry("cut", 0, 1000000), "short"},
                  {entry("corrupt", KX::Internal::flagDeflated, 0, 50), "not a zlib stream at all"},
                  {entry("good", 0), "good bytes"}});
    std::string cut, corrupt, good;
    Transaction transaction(archive, 6, false, false);
    transaction.extractFile("cut", new IO::StringSink(&cut));
    transaction.extractFile("corrupt", new IO::StringSink(&corrupt));
    transaction.extractFile("good", new IO::StringSink(&good));
    transaction.initialize();
    EXPECT_EQ(1000000u + 24u + 10u, transaction.progressMax());
    std::vector<bool> results;
    while (!transaction.isFinished()) results.push_back(transaction.step());
    // A dropped extraction ends its step like a completed one.
    EXPECT_EQ((std::vector<bool>{true, true, true}), results);
    EXPECT_EQ((std::vector<std::string>{"4|cut|" + std::string(raised),
                                        "4|corrupt|" + std::string(raised)}),
              protocolRecords(transaction));
    EXPECT_EQ("good bytes", good);
    // Dropped work never counts.
    EXPECT_EQ(10u, transaction.progress());
}

TEST_F(RunTest, FailingCopyFailsEveryStepAndIsRecordedEachTime) {
    writeDescribedArchive(archive, {{entry("cut", 0, 300), "runs past the end of the file"},
                                    {entry("fine", 0), "fine"}});
    const std::string old = readFile(archive);
    {
        Transaction transaction(archive, 6, true, false);
        transaction.addFile("new", new IO::StringSource("new"), true);
        transaction.initialize();
        EXPECT_TRUE(transaction.step());  // the file header
        for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
            try {
                transaction.step();
                ADD_FAILURE() << "the copy did not fail";
            } catch (const KX::OperationError& e) {
                EXPECT_EQ("Operating on cut (2) blew. Sorry.", e.message);
            }
            EXPECT_EQ(std::vector<std::string>(attempt, "2|cut|" + std::string(raised)),
                      protocolRecords(transaction));
            EXPECT_EQ(KX::Internal::Copy, transaction.currentOperationType());
            EXPECT_EQ("cut", transaction.currentFileName());
            EXPECT_FALSE(transaction.isFinished());
        }
    }
    // The abandoned rewrite removes its temporary file and leaves the archive as it was.
    EXPECT_EQ(old, readFile(archive));
    EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
}

TEST_F(RunTest, FailingSeekIsStartedAgainOnEveryStepUntilItSucceeds) {
    KX::createArchive(archive);
    addFiles(archive, {{"a", "bytes"}});
    const std::string whole = readFile(archive);
    Transaction transaction(archive, 6, false, false);
    transaction.renameFile("a", "b");
    transaction.initialize();
    // The archive shrinks behind the transaction's back, below the size of its trailer.
    std::filesystem::resize_file(archive, 2);
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        try {
            transaction.step();
            ADD_FAILURE() << "the seek did not fail";
        } catch (const KX::OperationError& e) {
            EXPECT_EQ("Operating on Seeking (6) blew. Sorry.", e.message);
        }
        EXPECT_EQ(std::vector<std::string>(attempt, "6|Seeking|" + std::string(raised)),
                  protocolRecords(transaction));
        // Not started, so it counts nothing.
        EXPECT_EQ(0u, transaction.currentOperationProgressMax());
    }
    // Once the archive is back, the next attempt starts from a good stream and succeeds.
    TestSupport::writeFile(archive, whole);
    EXPECT_TRUE(transaction.step());
    EXPECT_EQ("File index", transaction.currentFileName());
    EXPECT_TRUE(transaction.step());
    EXPECT_TRUE(transaction.isFinished());
    EXPECT_EQ(2u, transaction.errorProtocol().size());
    EXPECT_EQ((std::vector<std::string>{"b"}), TransactionTestSupport::storedNames(archive));
}

TEST_F(RunTest, ProgressSumsExtractsCopiesAndAddsAndNeverPassesItsMaximum) {
    KX::createArchive(archive);
    addFiles(archive, {{"a", patternBytes(200000, 1)},
                       {"b", patternBytes(1000, 2)},
                       {"c", randomBytes(150000, 3)}});
    const std::vector<FileEntry> stored = KX::Internal::readFileIndex(archive, true);
    std::string out1, out2;
    const std::string added = randomBytes(400000, 4);
    Transaction transaction(archive, 6, false, false);
    transaction.extractFile("c", new IO::StringSink(&out1));
    transaction.extractFile("C", new IO::StringSink(&out2));
    transaction.deleteFile("b");
    transaction.addFile("d", new IO::StringSource(added), true);
    transaction.addFile("A", new IO::StringSource(patternBytes(9999)), true);  // dropped
    transaction.initialize();
    const std::uint32_t max = transaction.progressMax();
    EXPECT_EQ(
        2 * stored[2].archivedSize + stored[0].archivedSize + stored[2].archivedSize + 400000u,
        max);
    std::uint32_t last = 0;
    int steps = 0;
    while (!transaction.isFinished()) {
        transaction.step();
        ++steps;
        const std::uint32_t now = transaction.progress();
        EXPECT_LE(last, now);
        EXPECT_LE(now, max);
        last = now;
    }
    EXPECT_GT(steps, 8);  // the large entries took several steps each
    EXPECT_EQ(max, transaction.progress());
    EXPECT_EQ((std::vector<std::string>{"1|A|This file entry already exists."}),
              protocolRecords(transaction));
    EXPECT_EQ(randomBytes(150000, 3), out1);
    EXPECT_EQ(out1, out2);
    EXPECT_EQ(added, TransactionTestSupport::extract(archive, "d"));
}

TEST_F(RunTest, DeflatedFormAddCountsHalfForTheCheckAndHalfForTheCopy) {
    KX::createArchive(archive);
    const std::string header = deflateBytes(std::string("\xFF\xA1\xD0\x01", 4));
    const std::string file = header + deflateBytes(randomBytes(500000, 5), 1);
    const auto size = static_cast<std::uint32_t>(file.size());
    const auto skip = static_cast<std::uint32_t>(header.size());

    Transaction transaction(archive, 6, false, false);
    transaction.addFile("packed", new IO::StringSource(file), true);
    transaction.initialize();
    EXPECT_EQ(size, transaction.progressMax());
    std::vector<std::uint32_t> seen;
    while (!transaction.isFinished()) {
        transaction.step();
        seen.push_back(transaction.progress());
    }
    const std::uint32_t half = skip + (size - skip) / 2;
    std::size_t checked = 0;
    while (checked < seen.size() && seen[checked] < half) ++checked;
    // The check ends exactly at the half; the copy then counts the other half.
    ASSERT_LT(checked, seen.size());
    EXPECT_EQ(half, seen[checked]);
    EXPECT_GT(checked, 2u);
    EXPECT_LT(checked + 3, seen.size());
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_EQ(size, seen.back());
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ(file, TransactionTestSupport::extract(archive, "packed"));
}

TEST_F(CommitTest, KeptOldVersionsTakeTheNextFreeNumber) {
    const std::string first = readFile(archive);
    EXPECT_EQ("", rewriteAdding("b", true));
    const std::string second = readFile(archive);
    EXPECT_EQ("", rewriteAdding("c", true));
    EXPECT_EQ((std::set<std::string>{"pack.dat", "pack.dat.0", "pack.dat.1"}),
              directoryNames(dir.path()));
    EXPECT_EQ(first, readFile(dir.file("pack.dat.0")));
    EXPECT_EQ(second, readFile(dir.file("pack.dat.1")));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), storedNames(archive));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), storedNames(dir.file("pack.dat.1")));
}

TEST_F(CommitTest, RewriteLeavesAnExistingBackupAlone) {
    writeFile(dir.file("pack.dat.0"), "someone's backup");
    EXPECT_EQ("", rewriteAdding("b", false));
    EXPECT_EQ((std::set<std::string>{"pack.dat", "pack.dat.0"}), directoryNames(dir.path()));
    EXPECT_EQ("someone's backup", readFile(dir.file("pack.dat.0")));
    EXPECT_EQ("new b", extract(archive, "b"));
}

TEST_F(CommitTest, NoFreeBackupNameLeavesTheNewVersionAtTheTemporaryPath) {
    for (int n = 0; n < 999; ++n) writeFile(dir.file("pack.dat." + std::to_string(n)), "taken");
    // The last number is still a backup name.
    const std::string first = readFile(archive);
    EXPECT_EQ("", rewriteAdding("kept", true));
    EXPECT_EQ(first, readFile(dir.file("pack.dat.999")));
    const std::string old = readFile(archive);
    const std::string prefix =
        "Could not replace old archive version with the new one. The new archive version is "
        "stored at ";

    Transaction transaction(archive, 6, true, false);
    transaction.addFile("b", new IO::StringSource("new b"), true);
    std::string message;
    try {
        transaction.execute();
    } catch (const KX::OperationError& e) {
        message = e.message;
    }
    ASSERT_EQ(prefix, message.substr(0, prefix.size()));
    const std::string tempPath = message.substr(prefix.size());
    EXPECT_TRUE(transaction.isFinished());
    // A host that retries is not told that the commit succeeded after all.
    for (int retry = 0; retry < 2; ++retry) {
        try {
            transaction.step();
            ADD_FAILURE() << "a step after the failed commit succeeded";
        } catch (const KX::OperationError& e) {
            EXPECT_EQ(message, e.message);
        }
    }
    EXPECT_EQ(transaction.progressMax(), transaction.progress());

    EXPECT_EQ(old, readFile(archive));
    EXPECT_EQ(first, readFile(dir.file("pack.dat.999")));
    const std::filesystem::path temp(tempPath);
    EXPECT_EQ(nativeSeparators(dir.file(temp.filename().string())), tempPath);
    EXPECT_EQ(8u, temp.filename().string().size());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "kept"}), storedNames(tempPath));
    EXPECT_EQ(1002u, directoryNames(dir.path()).size());
}

#ifndef _WIN32
TEST_F(CommitTest, NewVersionTakesThePermissionsOfTheOld) {
    for (const mode_t mode : {0600, 0640, 0755}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(0, ::chmod(archive.c_str(), mode));
        EXPECT_EQ("", rewriteAdding("m" + std::to_string(mode), false));
        struct stat status;
        ASSERT_EQ(0, ::stat(archive.c_str(), &status));
        EXPECT_EQ(mode, status.st_mode & 07777);
    }
    EXPECT_EQ((std::set<std::string>{"pack.dat"}), directoryNames(dir.path()));
}

// On POSIX a '\' belongs to the file name: the rewrite must swap the archive it read, not
// a file that the '\' would point to as a separator.
TEST_F(CommitTest, BackslashInAPosixArchiveNameIsNoSeparator) {
    std::filesystem::create_directory(dir.path() / "my");
    writeFile(dir.file("my/file.dat"), "someone else's data");
    const std::string odd = dir.file("my\\file.dat");
    KX::createArchive(odd);
    addFiles(odd, {{"a", "old a"}});
    Transaction transaction(odd, 6, true, false);
    transaction.addFile("b", new IO::StringSource("new b"), true);
    transaction.execute();
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), storedNames(odd));
    EXPECT_EQ("someone else's data", readFile(dir.file("my/file.dat")));
    EXPECT_EQ((std::set<std::string>{"my", "my\\file.dat", "pack.dat"}),
              directoryNames(dir.path()));
}

// Repeated separators are one on POSIX: such a path can be rewritten like any other.
TEST_F(CommitTest, DoubledSeparatorInTheArchivePathIsOne) {
    const std::string doubled = dir.path().string() + "//pack.dat";
    Transaction transaction(doubled, 6, false, false);
    transaction.deleteFile("a");
    transaction.execute();
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_TRUE(storedNames(archive).empty());
    EXPECT_EQ((std::set<std::string>{"pack.dat"}), directoryNames(dir.path()));
}
#endif

class AbandonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KX::createArchive(archive);
        addFiles(archive, {{"a", patternBytes(3000, 1)}, {"b", patternBytes(5000, 2)}});
        old = readFile(archive);
    }

    void expectOldEntries() const {
        EXPECT_EQ((std::vector<std::string>{"a", "b"}), storedNames(archive));
        EXPECT_EQ(patternBytes(3000, 1), extract(archive, "a"));
        EXPECT_EQ(patternBytes(5000, 2), extract(archive, "b"));
    }

    TempDir dir;
    const std::string archive = dir.file("pack.dat");
    std::string old;
};

// The adds write over the old index; a cancel at any point must give it back. Steps: the
// seek, three blocks of the first add and its end, the second add, the index.
TEST_F(AbandonTest, CancelledUpdateInPlaceKeepsTheOldEntries) {
    for (int steps = 0; steps <= 6; ++steps) {
        SCOPED_TRACE(steps);
        writeFile(archive, old);
        {
            Transaction transaction(archive, 0, false, false);
            transaction.addFile("big", new IO::StringSource(patternBytes(300000, 3)), true);
            transaction.addFile("small", new IO::StringSource("small"), true);
            transaction.initialize();
            for (int i = 0; i < steps; ++i) transaction.step();
            ASSERT_FALSE(transaction.isFinished());
        }
        expectOldEntries();
        EXPECT_LE(old.size(), readFile(archive).size());
        EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
    }
}

TEST_F(AbandonTest, CancelledGuidChangeInPlaceKeepsTheOldHeader) {
    const std::string oldGuid = KX::getArchiveGUID(archive);
    {
        Transaction transaction(archive, 6, false, false);
        transaction.setGUID("00000000-0000-0000-0000000000000000");
        transaction.addFile("c", new IO::StringSource(patternBytes(300000, 4)), true);
        transaction.initialize();
        transaction.step();  // the new header
        transaction.step();  // the seek
        transaction.step();  // a first block over the old index
    }
    expectOldEntries();
    EXPECT_EQ(oldGuid, KX::getArchiveGUID(archive));
}

TEST_F(AbandonTest, CancelledRewriteRemovesItsTemporaryFile) {
    {
        Transaction transaction(archive, 6, false, false);
        transaction.deleteFile("a");
        transaction.initialize();
        transaction.step();
        EXPECT_EQ(2u, directoryNames(dir.path()).size());
    }
    EXPECT_EQ(old, readFile(archive));
    EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
}

// A file that shrank after its request was made is a failed add, never a short entry; the
// adds after it still land where they belong.
TEST_F(AbandonTest, SourceThatShrankIsAFailedAdd) {
    for (const bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite);
        writeFile(archive, old);
        const std::string source = dir.file("source.bin");
        writeFile(source, patternBytes(300000, 5));
        Transaction transaction(archive, 6, rewrite, false);
        transaction.addFile("shrunk", new IO::FileSource(source, true), true);
        transaction.addFile("after", new IO::StringSource("after"), true);
        writeFile(source, patternBytes(1000, 5));
        transaction.execute();
        EXPECT_EQ("ERROR PROTOCOL\nAdding shrunk: Exception was raised when running operation.\n",
                  protocolText(transaction));
        EXPECT_EQ((std::vector<std::string>{"a", "after", "b"}), storedNames(archive));
        EXPECT_EQ("after", extract(archive, "after"));
        std::filesystem::remove(source);
    }
}

#ifndef _WIN32
// "link/.." is the directory above the link's target, not the directory holding the link:
// the temporary file goes where the archive really is, so the swap stays a rename.
TEST_F(AbandonTest, RewriteThroughALinkedDirectoryStaysBesideTheArchive) {
    const std::filesystem::path elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere / "inner");
    std::filesystem::rename(archive, elsewhere / "pack.dat");
    std::filesystem::create_directory_symlink(elsewhere / "inner", dir.path() / "link");
    const std::string throughLink = dir.file("link/../pack.dat");

    Transaction transaction(throughLink, 6, false, false);
    transaction.deleteFile("a");
    transaction.initialize();
    EXPECT_EQ(2u, directoryNames(elsewhere).size() - 1);  // pack.dat and the temporary file
    while (!transaction.isFinished()) transaction.step();
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ((std::vector<std::string>{"b"}), storedNames((elsewhere / "pack.dat").string()));
    EXPECT_EQ((std::set<std::string>{"elsewhere", "link"}), directoryNames(dir.path()));
    EXPECT_EQ((std::set<std::string>{"inner", "pack.dat"}), directoryNames(elsewhere));
}
#endif

}  // namespace
