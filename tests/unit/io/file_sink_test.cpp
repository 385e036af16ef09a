/*
 * Checks what is on disk at each stage of an IO::FileSink's life, mostly by reading the file back
 * while the sink still exists. Construction creates the file, and empties it unless append is
 * asked for; the first write opens it again, and later writes follow on. Since the path is opened
 * twice, a failure can show up at either point, and both raise IO::FileError with the path in the
 * text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "io/file_error.h"
#include "io/file_sink.h"
#include "unit/test_support.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::errorOf;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

void write(IO::FileSink& sink, const std::string& bytes) {
    sink.write(reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<std::uint32_t>(bytes.size()));
}

// dir is declared before path because members are initialised in that order and path is built from
// it.
class FileSink : public ::testing::Test {
  protected:
    TempDir dir;
    const std::string path = dir.file("out.bin");
};

TEST_F(FileSink, ConstructionLeavesAnEmptyFileEvenIfNeverWritten) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "file existed" : "no file before");
        if (existed) writeFile(path, "old content");
        {
            // The inner scope ends the sink's life, so the later check also covers what its
            // destructor does.
            IO::FileSink sink(path, true);
            EXPECT_TRUE(fs::exists(path));
            EXPECT_EQ(readFile(path), "");
        }
        EXPECT_EQ(readFile(path), "");
        fs::remove(path);
    }
}

TEST_F(FileSink, WritesLandOnDiskInOrderAsTheyAreMade) {
    // The length is given because the NUL would otherwise end the text after two bytes.
    const std::string binary("\r\n\0\x1a\xff", 5);
    IO::FileSink sink(path, true);
    write(sink, "ab");
    EXPECT_EQ(readFile(path), "ab");  // each write is flushed, not left for the destructor
    write(sink, "");
    write(sink, binary);
    EXPECT_EQ(readFile(path), "ab" + binary);
}

// The first write reopens the file, and without append that empties it again.
TEST_F(FileSink, FirstWriteStartsTheFileAfresh) {
    IO::FileSink sink(path, true);
    writeFile(path, "written by someone else");
    write(sink, "new");
    write(sink, "er");
    EXPECT_EQ(readFile(path), "newer");
}

TEST_F(FileSink, AppendKeepsWhatIsThere) {
    writeFile(path, "abc");
    // The third argument asks for appending, so neither construction nor the first write may empty
    // the file.
    IO::FileSink sink(path, true, true);
    EXPECT_EQ(readFile(path), "abc");
    write(sink, "de");
    write(sink, "f");
    EXPECT_EQ(readFile(path), "abcdef");

    const std::string absent = dir.file("absent");
    IO::FileSink created(absent, true, true);
    EXPECT_TRUE(fs::exists(absent));
    EXPECT_EQ(readFile(absent), "");
}

TEST_F(FileSink, MissingDirectoryIsRefusedAtConstruction) {
    const std::string inside = dir.file("missing") + "/out.bin";
    EXPECT_EQ(errorOf<IO::FileError>([&] { IO::FileSink sink(inside, true); }),
              "Could not open file " + inside);
    // The parent directory must not be created on the way.
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

TEST_F(FileSink, DirectoryRemovedBeforeFirstWriteFailsThatWrite) {
    fs::create_directory(dir.file("sub"));
    const std::string inside = dir.file("sub") + "/out.bin";
    IO::FileSink sink(inside, true);
    // The directory goes after a successful construction, so the error has to come from the
    // reopening.
    fs::remove_all(dir.file("sub"));
    EXPECT_EQ(errorOf<IO::FileError>([&] { write(sink, "ab"); }), "Could not open file " + inside);
}

#ifndef _WIN32
// A device that is always full: opening works, so only the write can tell.
TEST_F(FileSink, FailedWriteIsReported) {
    const std::string full = "/dev/full";
    if (!fs::exists(full)) GTEST_SKIP() << "no " << full;
    IO::FileSink sink(full, true);
    EXPECT_EQ(errorOf<IO::FileError>([&] { write(sink, "ab"); }), "Could not write file " + full);
}
#endif

}  // namespace
