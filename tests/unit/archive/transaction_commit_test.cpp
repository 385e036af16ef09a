// Committing a rewrite: the swap of the new version for the old one through a numbered
// backup name, and what is left when the swap or the removal of the backup fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/create_archive.h"
#include "archive/exception.h"
#include "archive/internal/file_index.h"
#include "archive/transaction.h"
#include "io/string_source.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {
// The one path whose removal this test program refuses, as the system refuses it to someone
// without the right; empty for none. Root may remove anything, so this is the only way.
std::string refusedRemoval;
}  // namespace

// Every unlink of the program comes here; all but the refused one go on to the system.
extern "C" int unlink(const char* path) noexcept {
    if (!refusedRemoval.empty() && refusedRemoval == path) {
        errno = EACCES;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
#endif

namespace {

using KX::Transaction;
using TestSupport::nativeSeparators;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;
using TransactionTestSupport::addFiles;
using TransactionTestSupport::directoryNames;
using TransactionTestSupport::extract;
using TransactionTestSupport::protocolText;
using TransactionTestSupport::storedNames;

class CommitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KX::createArchive(archive);
        addFiles(archive, {{"a", "old a"}});
    }

    // A rewrite that adds one file; returns its error protocol as text.
    std::string rewriteAdding(const std::string& name, bool keepOldVersion) {
        Transaction transaction(archive, 6, true, keepOldVersion);
        transaction.addFile(name, new IO::StringSource("new " + name), true);
        transaction.execute();
        return protocolText(transaction);
    }

    TempDir dir;
    const std::string archive = dir.file("pack.dat");
};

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

TEST_F(CommitTest, BackupThatCannotBeRemovedIsRecordedAndTheCommitSucceeds) {
    writeFile(dir.file("pack.dat.0"), "someone's backup");
    const std::string old = readFile(archive);
    const std::string backup = dir.file("pack.dat.1");
#ifdef _WIN32
    // Windows renames a read-only file but refuses to delete it.
    std::filesystem::permissions(archive, std::filesystem::perms::owner_read);
#else
    refusedRemoval = backup;
#endif
    const std::string protocol = rewriteAdding("b", false);
#ifdef _WIN32
    std::filesystem::permissions(backup, std::filesystem::perms::owner_all);
#else
    refusedRemoval.clear();
#endif
    EXPECT_EQ(
        "ERROR PROTOCOL\n" + nativeSeparators(backup) + ": Could not delete old archive version.\n",
        protocol);
    EXPECT_EQ(old, readFile(backup));
    EXPECT_EQ("someone's backup", readFile(dir.file("pack.dat.0")));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), storedNames(archive));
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

}  // namespace
