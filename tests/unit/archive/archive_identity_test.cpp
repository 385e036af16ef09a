// Requests whose files turn out to be the archive itself, under another name or through a
// link: an extraction target, a file to add in place, the archive path of a rewrite.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/added_file.h"
#include "archive/create_archive.h"
#include "archive/exception.h"
#include "archive/transaction.h"
#include "io/file_sink.h"
#include "io/string_source.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

namespace {

namespace fs = std::filesystem;
using KX::Transaction;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;
using TransactionTestSupport::addFiles;
using TransactionTestSupport::directoryNames;
using TransactionTestSupport::extract;
using TransactionTestSupport::protocolText;
using TransactionTestSupport::storedNames;

// Gives each test an archive holding "a" and an entry whose last name part equals the archive's
// own file name, plus a copy of its bytes to tell later whether it changed.
class ArchiveIdentityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KX::createArchive(archive);
        addFiles(archive, {{"a", "old a"}, {"old\\pack.dat", "named like the archive"}});
        old = readFile(archive);
    }

    TempDir dir;
    // Stands after dir because its initializer calls dir.file(), and members are initialized in
    // the order of their declaration.
    const std::string archive = dir.file("pack.dat");
    std::string old;
};

// Creating the target would empty the archive before anything runs.
TEST_F(ArchiveIdentityTest, ExtractionIntoTheArchiveIsRefusedBeforeItIsTouched) {
    // The second spelling differs as text but names the same file, so comparing path strings would
    // miss it.
    std::vector<std::string> targets = {archive, dir.path().string() + "/./pack.dat"};
#ifndef _WIN32
    fs::create_symlink(archive, dir.file("link"));
    // A hard link is a directory entry in its own right: resolving its path does not lead to
    // pack.dat, so the file's identity has to be compared.
    fs::create_hard_link(archive, dir.file("hard"));
    targets.push_back(dir.file("link"));
    targets.push_back(dir.file("hard"));
#endif
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        Transaction transaction(archive, 6, false, false);
        try {
            transaction.checkExtractTarget(target);
            ADD_FAILURE() << "the archive was accepted as a target";
        } catch (const KX::OperationError& e) {
            EXPECT_EQ("The target is the archive itself: " + target, e.message);
        }
    }
    // An entry named like the archive, extracted flat into the archive's own directory.
    const std::vector<std::string> names = {"old\\pack.dat"};
    Transaction transaction(archive, 6, false, false);
    // Without its folder, old\pack.dat would land on dir/pack.dat, which is the archive.
    EXPECT_THROW(transaction.extractToDirectory(names, dir.path().string(), false),
                 KX::OperationError);
    EXPECT_EQ(old, readFile(archive));
    // The refusal leaves the transaction usable, and a target that does not exist yet is accepted.
    EXPECT_NO_THROW(transaction.checkExtractTarget(dir.file("elsewhere")));
}

TEST_F(ArchiveIdentityTest, AddOfTheArchiveItselfIsDroppedInPlaceAndStoredByARewrite) {
    {
        Transaction transaction(archive, 6, false, false);
        transaction.addFile("self", KX::openAddedFile(archive).release(), true);
        transaction.addFile("b", new IO::StringSource("b"), true);
        // The refused file does not make execute() throw: it becomes a line in the protocol, and
        // "b" is still stored.
        transaction.execute();
        EXPECT_EQ("ERROR PROTOCOL\nAdding self: The archive cannot be added to itself in place.\n",
                  protocolText(transaction));
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b", "old\\pack.dat"}), storedNames(archive));
    EXPECT_EQ("old a", extract(archive, "a"));

    // Read before the rewrite, since "self" must hold the archive as it was then, not the new
    // version being written.
    const std::string before = readFile(archive);
    Transaction transaction(archive, 6, true, false);
    transaction.addFile("self", KX::openAddedFile(archive).release(), true);
    transaction.execute();
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ(before, extract(archive, "self"));
}

#ifndef _WIN32
// The link stays a link, and what it leads to becomes the new version, as it does in place.
TEST_F(ArchiveIdentityTest, RewriteThroughALinkReplacesTheFileItLeadsTo) {
    fs::create_directory(dir.path() / "real");
    fs::rename(archive, dir.file("real/pack.dat"));
    // A relative link target counts from the link's own directory, not from the working directory;
    // the second link covers the absolute form.
    fs::create_symlink("real/pack.dat", archive);
    fs::create_symlink(dir.file("real/pack.dat"), dir.file("absolute"));
    std::vector<std::string> expected = {"a"};
    for (const std::string& path : {archive, dir.file("absolute")}) {
        SCOPED_TRACE(path);
        // Names follow the list's size: n2 in the first pass, n3 in the second, which sort between
        // "a" and "old\pack.dat".
        const std::string name = "n" + std::to_string(expected.size() + 1);
        Transaction transaction(path, 6, true, true);
        transaction.addFile(name, new IO::StringSource(name), true);
        transaction.execute();
        EXPECT_EQ("", protocolText(transaction));
        EXPECT_TRUE(fs::is_symlink(path));
        expected.push_back(name);
        std::vector<std::string> withOld = expected;
        withOld.push_back("old\\pack.dat");
        EXPECT_EQ(withOld, storedNames(dir.file("real/pack.dat")));
    }
    EXPECT_EQ((std::set<std::string>{"absolute", "pack.dat", "real"}), directoryNames(dir.path()));
    EXPECT_EQ((std::set<std::string>{"pack.dat", "pack.dat.0", "pack.dat.1"}),
              directoryNames(dir.path() / "real"));
    // Two rewrites leave two backups beside the real file; number 0 holds the bytes from before
    // the first one.
    EXPECT_EQ(old, readFile(dir.file("real/pack.dat.0")));
}
#endif

}  // namespace
