/*
 * Checks the Platform file functions against real files in temporary directories, above all that a
 * name already in use is not overwritten. occupants() supplies several kinds of thing that can
 * hold a name, and the rename, backup and exclusive-create tests put each one in the way, make the
 * call, then ask the occupant whether it is unchanged. Failures are expected as
 * fs::filesystem_error, except that createExclusive answers false for a taken name. After a failed
 * rename or replacement the tests also look at the files involved, since nothing may be lost or
 * left half done.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "unit/test_support.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

// Something already under a name, and how to tell it is still there unchanged.
struct Occupant {
    // Names the case in the trace, so that a failure inside a loop shows which occupant it was.
    std::string what;
    std::function<void(const std::string&)> place;
    // Looks at the same path, and for links also at what lies behind them.
    std::function<bool(const std::string&)> unchanged;
};

// Links are left out on Windows, so the loops there cover a file and a directory only.
std::vector<Occupant> occupants() {
    std::vector<Occupant> all = {
        {"file", [](const std::string& p) { writeFile(p, "old"); },
         [](const std::string& p) { return readFile(p) == "old"; }},
        {"directory", [](const std::string& p) { fs::create_directory(p); },
         [](const std::string& p) { return fs::is_directory(p) && fs::is_empty(p); }},
    };
#ifndef _WIN32
    // The link's target lies next to the link; nothing may create or change it.
    all.push_back({"dangling link", [](const std::string& p) { fs::create_symlink(p + ".t", p); },
                   [](const std::string& p) {
                       // symlink_status does not follow links, so this sees that nothing at all,
                       // not even another link, was created at the target.
                       return fs::is_symlink(p) && !fs::exists(fs::symlink_status(p + ".t"));
                   }});
    // Reading through the link shows whether the file behind it was altered.
    all.push_back({"link to a file",
                   [](const std::string& p) {
                       writeFile(p + ".t", "old");
                       fs::create_symlink(p + ".t", p);
                   },
                   [](const std::string& p) { return fs::is_symlink(p) && readFile(p) == "old"; }});
#endif
    return all;
}

TEST(RenameNoReplace, MovesIntoAFreeName) {
    TempDir dir;
    writeFile(dir.file("from"), "content");
    Platform::renameNoReplace(dir.file("from"), dir.file("to"));
    EXPECT_TRUE(Platform::pathIsFree(dir.file("from")));
    EXPECT_EQ(readFile(dir.file("to")), "content");
}

TEST(RenameNoReplace, NeverReplacesAnOccupiedTarget) {
    for (const Occupant& occupant : occupants()) {
        SCOPED_TRACE(occupant.what);
        TempDir dir;
        const std::string from = dir.file("from"), to = dir.file("to");
        writeFile(from, "new");
        occupant.place(to);
        try {
            Platform::renameNoReplace(from, to);
            ADD_FAILURE() << "renamed onto an existing " << occupant.what;
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.path1(), from);
            EXPECT_EQ(error.path2(), to);
            EXPECT_NE(error.code().value(), 0);
#ifndef _WIN32
            // Outside Windows the exact code is fixed; on Windows any nonzero code will do.
            EXPECT_EQ(error.code(), std::errc::file_exists);
#endif
        }
        EXPECT_TRUE(occupant.unchanged(to));
        EXPECT_EQ(readFile(from), "new");
    }
}

TEST(RenameNoReplace, FailuresThrowAndCreateNothing) {
    TempDir dir;
    EXPECT_THROW(Platform::renameNoReplace(dir.file("missing"), dir.file("to")),
                 fs::filesystem_error);
    EXPECT_TRUE(Platform::pathIsFree(dir.file("to")));

    // An embedded NUL must not act on the shorter name before it.
    writeFile(dir.file("from"), "new");
    // The length 4 takes in the NUL and the x; cut at the NUL, the name would be a free "to" and
    // the rename would succeed.
    EXPECT_THROW(Platform::renameNoReplace(dir.file("from"), dir.file(std::string("to\0x", 4))),
                 fs::filesystem_error);
    EXPECT_TRUE(Platform::pathIsFree(dir.file("to")));
    EXPECT_EQ(readFile(dir.file("from")), "new");
}

TEST(ReplaceKeepingBackup, NewFileTakesTheNameAndTheOldOneTheBackup) {
    TempDir dir;
    const std::string target = dir.file("pack"), replacement = dir.file("new"),
                      backup = dir.file("pack.0");
    writeFile(target, "old");
    writeFile(replacement, "new");
    // Two renames in effect: pack moves to pack.0 and new moves to pack, so no third copy stays
    // behind.
    Platform::replaceKeepingBackup(target, replacement, backup);
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(readFile(backup), "old");
    EXPECT_TRUE(Platform::pathIsFree(replacement));
}

TEST(ReplaceKeepingBackup, NeverReplacesAnOccupiedBackup) {
    for (const Occupant& occupant : occupants()) {
        SCOPED_TRACE(occupant.what);
        TempDir dir;
        const std::string target = dir.file("pack"), replacement = dir.file("new"),
                          backup = dir.file("pack.0");
        writeFile(target, "old");
        writeFile(replacement, "new");
        occupant.place(backup);
        EXPECT_THROW(Platform::replaceKeepingBackup(target, replacement, backup),
                     std::filesystem::filesystem_error);
        EXPECT_TRUE(occupant.unchanged(backup));
        // All three paths must end as they began, so a refused backup cannot cost the caller the
        // target.
        EXPECT_EQ(readFile(target), "old");
        EXPECT_EQ(readFile(replacement), "new");
    }
}

TEST(ReplaceKeepingBackup, MissingReplacementLeavesTheTargetInPlace) {
    TempDir dir;
    const std::string target = dir.file("pack"), backup = dir.file("pack.0");
    writeFile(target, "old");
    EXPECT_THROW(Platform::replaceKeepingBackup(target, dir.file("missing"), backup),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(readFile(target), "old");
    // A backup left here would mean the target had been moved or copied before the failure and not
    // undone.
    EXPECT_TRUE(Platform::pathIsFree(backup));
}

TEST(ReplaceKeepingBackup, ReadOnlyTargetIsReplacedToo) {
    TempDir dir;
    const std::string target = dir.file("pack"), replacement = dir.file("new"),
                      backup = dir.file("pack.0");
    writeFile(target, "old");
    writeFile(replacement, "new");
    // With only owner read left, opening the old file for writing would fail for an ordinary user.
    fs::permissions(target, fs::perms::owner_read);
    Platform::replaceKeepingBackup(target, replacement, backup);
    fs::permissions(backup, fs::perms::owner_all);
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(readFile(backup), "old");
}

TEST(Sync, FilesAndDirectoriesThatExist) {
    TempDir dir;
    writeFile(dir.file("file"), "data");
    // Only the absence of an exception can be tested; whether data reached the disk is not visible
    // here.
    EXPECT_NO_THROW(Platform::syncFile(dir.file("file")));
    EXPECT_NO_THROW(Platform::syncDirectory(dir.path().string()));
    EXPECT_THROW(Platform::syncFile(dir.file("missing")), std::filesystem::filesystem_error);
}

TEST(CreateExclusive, CreatesAnEmptyFileOnce) {
    TempDir dir;
    const std::string path = dir.file("temp");
    EXPECT_TRUE(Platform::createExclusive(path));
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    // The first call's own file now takes the name, so the second is refused.
    EXPECT_FALSE(Platform::createExclusive(path));
}

TEST(CreateExclusive, RefusesEveryTakenName) {
    for (const Occupant& occupant : occupants()) {
        SCOPED_TRACE(occupant.what);
        TempDir dir;
        occupant.place(dir.file("temp"));
        // For the dangling link, following it would create the target, which unchanged() would
        // notice.
        EXPECT_FALSE(Platform::createExclusive(dir.file("temp")));
        EXPECT_TRUE(occupant.unchanged(dir.file("temp")));
    }
}

TEST(CreateExclusive, OtherFailuresThrow) {
    TempDir dir;
    const std::string inMissing = dir.file("missing/temp");
    try {
        // A missing parent is not a taken name, so it must not be reported as false.
        Platform::createExclusive(inMissing);
        ADD_FAILURE() << "created in a missing directory";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), inMissing);
    }
    // Cut at the NUL this would create temp, which the last check rules out.
    EXPECT_THROW(Platform::createExclusive(dir.file(std::string("temp\0x", 6))),
                 fs::filesystem_error);
    EXPECT_TRUE(Platform::pathIsFree(dir.file("temp")));
}

TEST(PathIsFree, OnlyWhatTheFileSystemCannotFind) {
    TempDir dir;
    writeFile(dir.file("file"), "x");
    fs::create_directory(dir.file("dir"));
    // A path counts as free when a parent is missing or is a plain file, and when the name itself
    // cannot exist; 300 characters is beyond the usual limit of 255.
    const std::vector<std::string> free = {
        dir.file("missing"), dir.file("missing/x"),
        dir.file("file/x"),  dir.file(std::string("file\0x", 6)),  // not mistaken for "file"
#ifdef _WIN32
        dir.file("a<b"),     dir.file("a|b"),
#else
        dir.file(std::string(300, 'n')),
#endif
    };
    std::vector<std::string> taken = {dir.file("file"), dir.file("dir")};
#ifndef _WIN32
    fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    // The relative target is resolved from the link's own directory, so the link points to itself.
    fs::create_symlink("loop", dir.file("loop"));
    taken.push_back(dir.file("dangling"));
    taken.push_back(dir.file("loop/x"));  // ELOOP: the query failed, but not for "not found"
#endif
    for (const std::string& path : free) EXPECT_TRUE(Platform::pathIsFree(path)) << path;
    for (const std::string& path : taken) EXPECT_FALSE(Platform::pathIsFree(path)) << path;
}

TEST(RemoveFile, RemovesAFileAndThrowsForAMissingOne) {
    TempDir dir;
    writeFile(dir.file("file"), "x");
    Platform::removeFile(dir.file("file"));
    EXPECT_TRUE(Platform::pathIsFree(dir.file("file")));
    try {
        Platform::removeFile(dir.file("file"));
        ADD_FAILURE() << "removed a missing file";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), dir.file("file"));
    }
}

TEST(IsDirectory, OnlyForDirectories) {
    TempDir dir;
    writeFile(dir.file("file"), "x");
    fs::create_directory(dir.file("dir"));
    EXPECT_TRUE(Platform::isDirectory(dir.file("dir")));
    EXPECT_FALSE(Platform::isDirectory(dir.file("file")));
    EXPECT_FALSE(Platform::isDirectory(dir.file("missing")));
#ifndef _WIN32
    fs::create_symlink(dir.file("dir"), dir.file("link"));
    // The link is followed, unlike in pathIsFree, where a dangling link counts as taken.
    EXPECT_TRUE(Platform::isDirectory(dir.file("link")));
#endif
}

}  // namespace
