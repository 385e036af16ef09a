// What a transaction leaves when it cannot finish: a host that cancels part-way, a source
// that delivers less than it was measured to hold, a rewrite through a linked directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_guid.h"
#include "archive/create_archive.h"
#include "archive/transaction.h"
#include "io/file_source.h"
#include "io/string_source.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::Transaction;
using TestSupport::patternBytes;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;
using TransactionTestSupport::addFiles;
using TransactionTestSupport::directoryNames;
using TransactionTestSupport::extract;
using TransactionTestSupport::protocolText;
using TransactionTestSupport::storedNames;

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
