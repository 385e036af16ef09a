#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/file_error.h"
#include "io/file_source.h"
#include "unit/test_support.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::errorOf;
using TestSupport::peekSome;
using TestSupport::readSome;
using TestSupport::TempDir;
using TestSupport::writeFile;

// Every byte value, line ends and the DOS end-of-file mark among them, and more than one
// read's worth.
std::string everyByte() {
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
        bytes += "\r\n\x1a\n\r";
    }
    return bytes;
}

class FileSource : public ::testing::Test {
  protected:
    TempDir dir;
    const std::string path = dir.file("data.bin");
};

TEST_F(FileSource, ReadsTheWholeFileUnchanged) {
    const std::string bytes = everyByte();
    writeFile(path, bytes);
    IO::FileSource source(path, true);
    EXPECT_EQ(source.size(), bytes.size());
    EXPECT_EQ(source.remaining(), bytes.size());

    std::string got;
    for (std::string piece; !(piece = readSome(source, 100)).empty();) got += piece;
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(source.remaining(), 0u);
    EXPECT_EQ(readSome(source, 100), "");
}

TEST_F(FileSource, ReadLargerThanTheRestGivesExactlyTheRest) {
    writeFile(path, "0123456789");
    IO::FileSource source(path, true);
    EXPECT_EQ(readSome(source, 4), "0123");
    EXPECT_EQ(readSome(source, 1000), "456789");
    EXPECT_EQ(source.remaining(), 0u);
    EXPECT_EQ(readSome(source, 1000), "");
}

TEST_F(FileSource, EmptyFileHasNothingToGive) {
    writeFile(path, "");
    IO::FileSource source(path, true);
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(source.remaining(), 0u);
    EXPECT_EQ(readSome(source, 10), "");
    EXPECT_EQ(peekSome(source, 10), "");
}

TEST_F(FileSource, MissingFileIsRefusedAtConstruction) {
    EXPECT_EQ(errorOf<IO::FileError>([&] { IO::FileSource source(path, true); }),
              "Couldn't open file " + path);
}

// The file is not held open between construction and first use, so a file that goes away
// in between is only noticed then.
TEST_F(FileSource, FileRemovedBeforeFirstUseFailsThatUse) {
    const std::vector<std::pair<std::string, std::function<void(IO::FileSource&)>>> uses = {
        {"read", [](IO::FileSource& s) { readSome(s, 4); }},
        {"peek", [](IO::FileSource& s) { peekSome(s, 4); }},
        {"rewind", [](IO::FileSource& s) { s.rewind(); }},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.first);
        writeFile(path, "0123456789");
        IO::FileSource source(path, true);
        ASSERT_TRUE(fs::remove(path));
        EXPECT_EQ(errorOf<IO::FileError>([&] { use.second(source); }),
                  "Couldn't open file " + path);
    }
}

#ifndef _WIN32
// Once opened, the file stays open: removing its name does not disturb the source.
TEST_F(FileSource, KeepsTheFileOpenAfterFirstUse) {
    writeFile(path, "0123456789");
    IO::FileSource source(path, true);
    EXPECT_EQ(readSome(source, 2), "01");
    ASSERT_TRUE(fs::remove(path));
    EXPECT_EQ(readSome(source, 3), "234");
    source.rewind();
    EXPECT_EQ(readSome(source, 100), "0123456789");
}
#endif

TEST_F(FileSource, PeekCopiesWithoutAdvancing) {
    writeFile(path, "0123456789");
    IO::FileSource source(path, true);
    EXPECT_EQ(peekSome(source, 2), "01");  // the first use opens the file
    EXPECT_EQ(source.remaining(), 10u);
    EXPECT_EQ(readSome(source, 2), "01");
    EXPECT_EQ(peekSome(source, 3), "234");
    EXPECT_EQ(source.remaining(), 8u);
    EXPECT_EQ(readSome(source, 3), "234");
    EXPECT_EQ(peekSome(source, 100), "56789");
    EXPECT_EQ(readSome(source, 100), "56789");
    EXPECT_EQ(peekSome(source, 100), "");
}

TEST_F(FileSource, SkipStopsAtTheEndAndRewindStartsOver) {
    writeFile(path, "0123456789");
    IO::FileSource source(path, true);
    source.rewind();
    source.skip(3);
    EXPECT_EQ(source.remaining(), 7u);
    EXPECT_EQ(readSome(source, 2), "34");
    source.skip(100);
    EXPECT_EQ(source.remaining(), 0u);
    EXPECT_EQ(readSome(source, 10), "");
    source.rewind();
    EXPECT_EQ(source.remaining(), 10u);
    EXPECT_EQ(readSome(source, 100), "0123456789");
}

// A file that got shorter after it was measured: the source counts what it really got.
// A file that shrank since it was measured must not pass for the whole file.
TEST_F(FileSource, FileCutShortAfterMeasuringIsAReadError) {
    writeFile(path, "0123456789");
    IO::FileSource source(path, true);
    writeFile(path, "0123");
    unsigned char buffer[100];
    EXPECT_EQ(errorOf<IO::FileError>([&] { source.read(buffer, 100); }),
              "Couldn't read file " + path);
    source.rewind();
    EXPECT_EQ(errorOf<IO::FileError>([&] { source.read(buffer, 100); }),
              "Couldn't read file " + path);
    // What the file still holds can be read up to its new end.
    source.rewind();
    EXPECT_EQ(readSome(source, 4), "0123");
}

TEST_F(FileSource, WindowArgumentsSelectPartOfTheFile) {
    struct Case {
        std::uint32_t offset, size, expectedSize;
        std::string expectedBytes;
    };
    const Case cases[] = {
        {0, 0, 10, "0123456789"},  // the whole file, as every caller asks
        {0, 4, 4, "0123"},
        {0, 50, 10, "0123456789"},  // a size beyond the file is cut to the file
        {3, 4, 4, "3456"},
    };
    writeFile(path, "0123456789");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
        IO::FileSource source(path, true, c.offset, c.size);
        EXPECT_EQ(source.size(), c.expectedSize);
        EXPECT_EQ(readSome(source, 100), c.expectedBytes);
        source.rewind();
        EXPECT_EQ(peekSome(source, 100), c.expectedBytes);
    }
}

// Sizes are 32-bit: a file of 4 GiB or more must be refused, not measured short.
TEST_F(FileSource, RefusesFilesOfFourGibibytesOrMore) {
    const std::uintmax_t fourGiB = std::uintmax_t(1) << 32;
    writeFile(path, "");
    std::error_code error;
    fs::resize_file(path, fourGiB - 1, error);
    if (error) GTEST_SKIP() << "no sparse 4 GiB file here: " << error.message();
    {
        IO::FileSource source(path, true);
        EXPECT_EQ(source.size(), 0xFFFFFFFFu);
        EXPECT_EQ(source.remaining(), 0xFFFFFFFFu);
    }
    fs::resize_file(path, fourGiB, error);
    if (error) GTEST_SKIP() << "no sparse 4 GiB file here: " << error.message();
    EXPECT_EQ(errorOf<IO::FileError>([&] { IO::FileSource source(path, true); }),
              "File is too large: " + path);
    fs::resize_file(path, fourGiB + 5, error);
    if (error) GTEST_SKIP() << "no sparse 4 GiB file here: " << error.message();
    EXPECT_EQ(errorOf<IO::FileError>([&] { IO::FileSource source(path, true); }),
              "File is too large: " + path);
}

}  // namespace
