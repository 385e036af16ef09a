// Requests for groups of files: adding what a directory holds, and extracting into a
// directory, flat or with the archived names' levels.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/create_archive.h"
#include "archive/exception.h"
#include "archive/file_list.h"
#include "archive/transaction.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::Transaction;
using TestSupport::errorOf;
using TestSupport::nativeSeparators;
using TestSupport::noError;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;
using TransactionTestSupport::addFiles;
using TransactionTestSupport::directoryNames;
using TransactionTestSupport::extract;
using TransactionTestSupport::protocolText;
using TransactionTestSupport::storedNames;

namespace fs = std::filesystem;

// Sets make the comparisons independent of the order in which names were stored; a name that
// occurs twice collapses into one.
std::set<std::string> asSet(const std::vector<std::string>& names) {
    return std::set<std::string>(names.begin(), names.end());
}

// A tree to add: tree/a.txt, tree/sub/b.txt, tree/sub/deeper/c.txt.
class AddDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KX::createArchive(archive);
        fs::create_directories(dir.path() / "tree" / "sub" / "deeper");
        writeFile(dir.file("tree/a.txt"), "a");
        writeFile(dir.file("tree/sub/b.txt"), "b");
        writeFile(dir.file("tree/sub/deeper/c.txt"), "c");
    }

    // The names that adding the directory stores.
    std::set<std::string> namesAdded(const std::string& directory, bool recursive,
                                     const std::string& prefix) {
        // SetUp already made this archive, and making it again starts from an empty one. A test
        // can therefore call this helper several times, as the prefix loop does, and each result
        // holds just the names of that call.
        KX::createArchive(archive);
        Transaction transaction(archive, 6, false, false);
        transaction.addDirectory(directory, recursive, prefix);
        transaction.execute();
        // The check has to be an EXPECT: a fatal ASSERT returns without a value and does not
        // compile in a function that returns a set.
        EXPECT_EQ("", protocolText(transaction));
        return asSet(storedNames(archive));
    }

    // Must stay declared before the two paths below, because members are initialized in
    // declaration order and both initializers call dir.file.
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
    const std::string tree = dir.file("tree");
};

// A backslash is put between prefix and name unless the prefix is empty or already ends in one, so
// "x" and "x\" both give x\a.txt. A slash does not count as that ending: "x/" gives x/\a.txt.
TEST_F(AddDirectoryTest, PrefixEndsInOneBackslash) {
    struct Case {
        std::string prefix;
        std::string name;
    };
    for (const Case& c : {Case{"x", "x\\a.txt"}, Case{"x\\", "x\\a.txt"}, Case{"", "a.txt"},
                          Case{"x/", "x/\\a.txt"}, Case{"x\\y", "x\\y\\a.txt"}}) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(std::set<std::string>{c.name}, namesAdded(tree, false, c.prefix));
    }
}

TEST_F(AddDirectoryTest, RecursionQueuesEveryLevelWithBackslashes) {
    EXPECT_EQ((std::set<std::string>{"p\\a.txt", "p\\sub\\b.txt", "p\\sub\\deeper\\c.txt"}),
              namesAdded(tree, true, "p"));
    EXPECT_EQ((std::set<std::string>{"a.txt", "sub\\b.txt", "sub\\deeper\\c.txt"}),
              namesAdded(tree, true, ""));
    // Reads from the archive left by the second call, the one with the empty prefix, where the
    // name is stored as sub\deeper\c.txt. Asking for SUB shows that the lookup ignores case.
    EXPECT_EQ("c", extract(archive, "SUB\\deeper\\c.txt"));
}

TEST_F(AddDirectoryTest, EitherSeparatorNamesTheSameDirectory) {
    std::string backslashed = dir.file("tree/sub");
    // Turns every slash of the path, including those of the temporary directory, so the whole path
    // has to be understood with backslashes. The stored names are relative to the directory that
    // was passed, hence deeper\c.txt without sub.
    for (char& c : backslashed) {
        if (c == '/') c = '\\';
    }
    EXPECT_EQ((std::set<std::string>{"b.txt", "deeper\\c.txt"}), namesAdded(backslashed, true, ""));
}

TEST_F(AddDirectoryTest, WhatIsNoDirectoryIsRefused) {
    Transaction transaction(archive, 6, false, false);
    // A regular file, a path that does not exist and an empty path give the same message. One
    // transaction serves the three calls, so a refusal must leave it able to take the next
    // request.
    for (const std::string& path : {dir.file("tree/a.txt"), dir.file("missing"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ("Supplied path is not a valid directory.",
                  errorOf<KX::OperationError>([&] { transaction.addDirectory(path, true, ""); }));
    }
}

TEST_F(AddDirectoryTest, AnInitializedTransactionRefusesOnlyWhenAFileIsMet) {
    // The directory inside makes the recursive walk descend and still find no file, so nothing has
    // to be queued and the call returns normally. Adding tree afterwards meets a.txt, and that is
    // where the initialized state is refused.
    fs::create_directories(dir.path() / "empty" / "inner");
    Transaction transaction(archive, 6, false, false);
    transaction.initialize();
    transaction.addDirectory(dir.file("empty"), true, "x");
    EXPECT_EQ("Transaction already initialized.",
              errorOf<KX::OperationError>([&] { transaction.addDirectory(tree, false, ""); }));
}

#ifndef _WIN32
TEST_F(AddDirectoryTest, NamesDifferingInCaseAreBothQueuedAndTheLaterDropped) {
    // On a file system that tells case apart this is a second file beside a.txt, while the archive
    // treats the two names as one entry.
    writeFile(dir.file("tree/A.TXT"), "A");
    Transaction transaction(archive, 6, false, false);
    transaction.addDirectory(tree, false, "");
    transaction.execute();
    // A fatal check, because the next lines read element 0 of the protocol.
    ASSERT_EQ(1u, transaction.errorProtocol().size());
    EXPECT_EQ(KX::Internal::Add, transaction.errorProtocol()[0].type);
    EXPECT_EQ("This file entry already exists.", transaction.errorProtocol()[0].message);
    // Which of the two files was stored is left open, since directory iteration has no specified
    // order.
    EXPECT_EQ(1u, storedNames(archive).size());
}

// A '\' in a POSIX file name is part of the name: the file under that name is the one read,
// never another one that the '\' would point to as a separator.
TEST_F(AddDirectoryTest, BackslashInAPosixNameIsNoSeparator) {
    fs::create_directories(dir.path() / "tree" / "x");
    writeFile(dir.file("tree/x\\y"), "the file named x\\y");
    // The decoy: if the backslash were taken as a separator, this file would be opened and its
    // text would end up in the archive. The request below is not recursive, so this file is not
    // itself added, and an entry x\y can only come from the file of that name.
    writeFile(dir.file("tree/x/y"), "the file y inside x");
    Transaction transaction(archive, 6, false, false);
    transaction.addDirectory(tree, false, "");
    transaction.execute();
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ("the file named x\\y", extract(archive, "x\\y"));
}

// Only a missing path or one that is no directory is "not a valid directory"; a query the
// file system cannot answer is a failure to read.
TEST_F(AddDirectoryTest, UnanswerableQueryIsAFailureToRead) {
    // The link's target is its own name, so resolving it never ends and the status query fails
    // with an error instead of reporting a missing path.
    fs::create_symlink("loop", dir.path() / "loop");
    Transaction transaction(archive, 6, false, false);
    const std::string error =
        errorOf<KX::OperationError>([&] { transaction.addDirectory(dir.file("loop"), true, ""); });
    // Position 0 means the message starts with this text; what follows is left unchecked.
    EXPECT_EQ(0u, error.find("Failed to read the directory contents: ")) << error;
}
#endif

// An archive holding top.txt, sub\f.txt and sub\deep\g.txt, extracted into out.
class ExtractToDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KX::createArchive(archive);
        addFiles(archive, {{"top.txt", "top"}, {"sub\\f.txt", "f"}, {"sub\\deep\\g.txt", "g"}});
    }

    TempDir dir;
    const std::string archive = dir.file("pack.dat");
    const std::string out = dir.file("out");
};

TEST_F(ExtractToDirectoryTest, FlatPutsEveryFileIntoTheTargetDirectory) {
    fs::create_directory(out);
    // Passes the archive's own file list, where the other tests pass a vector of names. Flat
    // extraction keeps the last level of each name, so sub\deep\g.txt becomes out/g.txt.
    const KX::FileList list = KX::getArchiveFileList(archive);
    Transaction transaction(archive, 6, false, false);
    transaction.extractToDirectory(list, out, false);
    transaction.execute();
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ((std::set<std::string>{"top.txt", "f.txt", "g.txt"}), directoryNames(out));
    EXPECT_EQ("f", readFile(dir.file("out/f.txt")));
    EXPECT_EQ("g", readFile(dir.file("out/g.txt")));
}

TEST_F(ExtractToDirectoryTest, KeepDirectoriesCreatesTheLevelsAtOnce) {
    // SUB is spelled differently from the stored sub: the entry is still found, and the directory
    // on disk takes the spelling of the request.
    const std::vector<std::string> names = {"SUB\\deep\\g.txt", "top.txt"};
    Transaction transaction(archive, 6, false, false);
    // Neither out nor x exists yet, so the request has to create the target as well as the levels
    // below it. The backslash in the target separates levels on POSIX too, which is why the checks
    // look under out/x.
    transaction.extractToDirectory(names, out + "\\x", true);
    // Made when the request was made, empty until the extraction runs.
    EXPECT_EQ("", readFile(dir.file("out/x/SUB/deep/g.txt")));
    EXPECT_TRUE(fs::exists(dir.file("out/x/top.txt")));
    transaction.execute();
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ("g", readFile(dir.file("out/x/SUB/deep/g.txt")));
    EXPECT_EQ("top", readFile(dir.file("out/x/top.txt")));
}

TEST_F(ExtractToDirectoryTest, NamesThatLeaveTheTargetAreRefused) {
    fs::create_directory(out);
    const std::string structure = "Could not create directory structure: ";
    // The second name first goes down into sub and then up twice, which ends one level above out.
    // None of these names is in the archive: the refusal comes from the name itself, when the
    // request is made.
    for (const char* name : {"..\\evil.txt", "sub\\..\\..\\evil.txt", "a:b"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> names = {name};
        Transaction transaction(archive, 6, false, false);
        const std::string message =
            errorOf<KX::OperationError>([&] { transaction.extractToDirectory(names, out, true); });
        EXPECT_EQ(structure, message.substr(0, structure.size()));
    }
    // Flat extraction judges the last level, which for "sub\.." is "..". Windows drops a dot or
    // space at the end of a file name, so "bad." and "bad " would not keep their spelling there.
    for (const char* name : {"sub\\..", "a:b", "bad.", "bad "}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> names = {name};
        Transaction transaction(archive, 6, false, false);
        EXPECT_EQ("Could not get base filename.", errorOf<KX::OperationError>([&] {
                      transaction.extractToDirectory(names, out, false);
                  }));
    }
    EXPECT_TRUE(directoryNames(out).empty());
    // An evil.txt that had escaped from out would show up here, beside the archive.
    EXPECT_EQ((std::set<std::string>{"out", "pack.dat"}), directoryNames(dir.path()));
}

// Windows opens these as devices in any directory: nothing would be written, or the bytes
// would go to a port. On POSIX they are ordinary names.
TEST_F(ExtractToDirectoryTest, DeviceNamesAreRefusedOnWindowsOnly) {
    fs::create_directory(out);
    // The names vary what must not hide a device: letter case, one or more extensions, a directory
    // in front, and a space before the dot.
    for (const char* name : {"NUL", "aux.txt", "sub\\Com1.tar.gz", "lpt9", "CONOUT$", "con .x"}) {
        SCOPED_TRACE(name);
        for (const bool keepDirectories : {false, true}) {
            const std::vector<std::string> names = {name};
            Transaction transaction(archive, 6, false, false);
            const std::string message = errorOf<KX::OperationError>(
                [&] { transaction.extractToDirectory(names, out, keepDirectories); });
#ifdef _WIN32
            // The number 38 is the length of the expected beginning, "Could not create directory
            // structure: ", whose remainder varies. The flat message is compared whole, as npos
            // cuts nothing off.
            EXPECT_EQ(keepDirectories ? "Could not create directory structure: "
                                      : "Could not get base filename.",
                      message.substr(0, keepDirectories ? 38 : std::string::npos));
#else
            // The archive holds none of these names, yet the request succeeds: a missing entry is
            // reported by execute, not by the request.
            EXPECT_EQ(noError, message);
#endif
        }
    }
    // Names that only begin like a device are files.
    for (const char* name : {"COM10", "console", "NULL.txt", "LPT0"}) {
        // COM10 has one digit too many and LPT0 has a zero, while console and NULL go on past the
        // device name before any dot.
        SCOPED_TRACE(name);
        const std::vector<std::string> names = {name};
        Transaction transaction(archive, 6, false, false);
        EXPECT_EQ(noError, errorOf<KX::OperationError>(
                               [&] { transaction.extractToDirectory(names, out, false); }));
    }
}

TEST_F(ExtractToDirectoryTest, MissingTargetDirectoryFailsFlatAndKeepsWhatWasQueued) {
    fs::create_directory(out);
    const std::vector<std::string> first = {"top.txt", "sub\\f.txt"};
    const std::vector<std::string> second = {"sub\\deep\\g.txt"};
    Transaction transaction(archive, 6, false, false);
    transaction.extractToDirectory(first, out, false);
    const std::string missing = dir.file("missing");
    // Flat extraction does not create its target directory, so opening the target file fails while
    // the request is being made. The message names that file, not the directory.
    EXPECT_EQ("Could not open " + nativeSeparators(dir.file("missing/g.txt")),
              errorOf<KX::OperationError>(
                  [&] { transaction.extractToDirectory(second, missing, false); }));
    EXPECT_FALSE(fs::exists(missing));
    // The two entries queued before the failed request are still extracted, and the failure leaves
    // no line in the protocol.
    transaction.execute();
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ("top", readFile(dir.file("out/top.txt")));
    EXPECT_EQ("f", readFile(dir.file("out/f.txt")));
}

TEST_F(ExtractToDirectoryTest, TargetOfAMissingNameStaysEmpty) {
    fs::create_directory(out);
    // Earlier content shows that the request gives up the existing file: it ends empty although
    // nothing was extracted. The missing entry does not make execute throw but becomes a line of
    // the protocol.
    writeFile(dir.file("out/nope.txt"), "old content");
    const std::vector<std::string> names = {"nope.txt"};
    Transaction transaction(archive, 6, false, false);
    transaction.extractToDirectory(names, out, false);
    transaction.execute();
    EXPECT_EQ("ERROR PROTOCOL\nExtracting nope.txt: This file entry does not exist.\n",
              protocolText(transaction));
    EXPECT_EQ("", readFile(dir.file("out/nope.txt")));
}

}  // namespace
