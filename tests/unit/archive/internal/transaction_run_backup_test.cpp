// The commit of a rewrite when the old version's backup cannot be removed. On POSIX the
// program replaces unlink, so that removal can be refused even to root; being global, the
// replacement has a test program of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

using TestSupport::nativeSeparators;
using TestSupport::readFile;
using TestSupport::writeFile;
using TransactionTestSupport::CommitTest;
using TransactionTestSupport::storedNames;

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

}  // namespace
