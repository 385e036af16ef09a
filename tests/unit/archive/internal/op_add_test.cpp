/*
 * Checks adding one file to an archive being written: its data goes to the stream's current
 * position and a record to the entries. An add is started once, advanced until it returns true,
 * and wound back with recover() if a step throws. At the start it looks for a header at the front
 * of the file and keeps its fields for the record. The rest is compressed, stored unchanged or, if
 * it is a zlib stream behind a deflated header, verified and then copied. Header and stored data
 * together must give back the added file byte for byte.
 */
#include "archive/internal/op_add.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/exception.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/byte_codec.h"
#include "archive/internal/file_index.h"
#include "archive/internal/packed_header.h"
#include "io/file_error.h"
#include "io/string_source.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/test_support.h"
#include "unit/zlib_bytes.h"
#include "zlib/exception.h"

namespace {

using KX::Internal::FileEntry;
using KX::Internal::OpAdd;
using OperationTestSupport::deflateBytes;
using TestSupport::inflateBytes;
using TestSupport::le32;
using TestSupport::patternBytes;

constexpr std::uint32_t blockSize = 131072;
// The largest 32-bit offset, kept in 64 bits so that limit + 1 is 4294967296 and does not wrap to
// 0.
constexpr std::int64_t limit = 0xFFFFFFFF;

// Spelled out: packedMagic lives in another file, and its initialisation need not come first.
const std::string magic("\xFF\xA1\xD0", 3);
const std::string value = "\x11\x22\x33\x44";  // 0x44332211 as an extraValue
const std::string block = "0123456789ABCDEF";

// What an extraction delivers for an entry: the rebuilt header, then its stored bytes,
// inflated when the add deflated them.
std::string extracted(const FileEntry& entry, const std::string& stored) {
    // With flags 0x01 the add itself did the deflating, so it is undone here. With 0x03 the file
    // brought its own zlib stream, and the stored bytes are already what the file contained.
    const bool inflate =
        (entry.flags & KX::Internal::flagDeflated) && !(entry.flags & KX::Internal::flagPrePacked);
    return KX::Internal::makePackedHeader(entry) + (inflate ? inflateBytes(stored) : stored);
}

// A text source that throws on one of its reads (counted from 1) and counts what it hands
// out between two resets.
class TestSource : public IO::StringSource {
  public:
    explicit TestSource(std::string data, int failAt = 0)
        : StringSource(std::move(data)), failAt(failAt) {}

    std::uint32_t read(unsigned char* buffer, std::uint32_t count) override {
        // Counting starts at 1, so a failAt of 0 never throws. The exception comes before the base
        // class reads, so the failing call hands out nothing.
        if (++reads == failAt) throw IO::FileError("The file went away.");
        const std::uint32_t n = StringSource::read(buffer, count);
        delivered += n;
        return n;
    }

    int failAt;
    int reads = 0;
    std::uint32_t delivered = 0;
};

struct Outcome {
    FileEntry entry;
    std::string stored;
    std::uint32_t startProgress = 0;
    // After each advance() that returned false.
    std::vector<std::uint32_t> progress;
    // The most source bytes one advance() read.
    std::uint32_t largestStep = 0;
};

// Adds files to a stream that already holds some bytes, as an archive being written does.
class OpAddTest : public ::testing::Test {
  protected:
    // Members are initialised in the order of their declaration, so dir must stand before path and
    // path before stream. The 32 bytes written here make the first entry begin at offset 32, so an
    // add that took 0 for granted would show.
    OpAddTest()
        : path(dir.file("archive.kx")),
          stream(OperationTestSupport::openStream(path,
                                                  std::ios::in | std::ios::out | std::ios::trunc)) {
        stream.write(earlier.data(), static_cast<std::streamsize>(earlier.size()));
    }

    // The add is given pointers to the stream and the entries, which must outlive it. Both belong
    // to the fixture, while the add is local to a test.
    std::unique_ptr<OpAdd> makeAdd(std::shared_ptr<IO::PredictableSource> source, int level) {
        return std::make_unique<OpAdd>(&stream, "dir\\file.bin", std::move(source), &entries,
                                       level);
    }

    // Drives the add as the runner does and checks what holds for every completed add.
    Outcome add(const std::string& file, int level) {
        // Expects empty entries and a stream that stands where the new entry is to begin. Tests
        // that run several cases clear and rewind for this reason.
        auto source = std::make_shared<TestSource>(file);
        auto op = makeAdd(source, level);
        Outcome out;
        op->start();
        out.startProgress = op->progress();
        std::uint32_t last = out.startProgress;
        for (int steps = 0;; ++steps) {
            // Set back before each step, so that it holds what this one advance() reads and not a
            // running total.
            source->delivered = 0;
            const bool done = op->advance();
            out.largestStep = std::max(out.largestStep, source->delivered);
            if (done) break;
            // The record is appended only by the call after the one that completes the work.
            EXPECT_TRUE(entries.empty());
            EXPECT_GE(op->progress(), last);
            last = op->progress();
            out.progress.push_back(last);
            // Turns an add that never ends into a failed test instead of a hanging one.
            if (steps > 1000) {
                ADD_FAILURE() << "the add does not finish";
                break;
            }
        }
        // The maximum must be reached before the step that returns true. It is the size of the
        // whole file, header included, although the header is not part of the stored data.
        EXPECT_EQ(last, op->progressMax());
        EXPECT_EQ(op->progressMax(), file.size());
        EXPECT_EQ(entries.size(), 1u);
        // back() is undefined for an empty vector, so a missing record ends the checks here.
        if (entries.empty()) return out;
        out.entry = entries.back();
        EXPECT_EQ(out.entry.name, "dir\\file.bin");
        // The next operation writes where this one stopped.
        EXPECT_EQ(std::streamoff(stream.tellp()),
                  std::streamoff(out.entry.offset) + out.entry.archivedSize);
        out.stored = readStored(out.entry);
        EXPECT_EQ(out.stored.size(), out.entry.archivedSize);
        return out;
    }

    std::string readStored(const FileEntry& entry) {
        // Bytes may still wait in the stream's buffer, where the second stream opened on the same
        // file would not see them.
        stream.flush();
        std::ifstream in(path, std::ios::binary);
        in.seekg(std::streamoff(entry.offset));
        std::string bytes(entry.archivedSize, '\0');
        in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
        // Cut to what was really read. A file that is too short then gives a shorter string and
        // fails the size check in add(), where zero bytes would otherwise fill the gap.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes;
    }

    std::uint64_t fileSize() {
        stream.flush();
        return std::filesystem::file_size(path);
    }

    const std::string earlier = "bytes of entries written earlier";
    TestSupport::TempDir dir;
    std::string path;
    std::fstream stream;
    std::vector<FileEntry> entries;
};

// The number in skip counts the leading bytes taken as the header and kept out of the data. With
// all fields that is 3 of magic, 1 of flags, 1 + 3 of text, 4 of value and 16 of block, 28 in all.
struct HeaderCase {
    const char* what;
    std::string file;
    std::uint8_t flags;
    std::uint32_t skip;
    std::string extraString;
    std::uint32_t extraValue;
    std::string extraBlock;
};

TEST_F(OpAddTest, PlainFilesAreCompressedBehindTheirHeader) {
    const std::string data = patternBytes(3000);
    const std::string text200 = patternBytes(200, 7);
    // A header counts only if each field its flags announce is complete; otherwise skip is 0 and
    // the whole file is data. Level 6 deflates the rest and adds 0x01 to the header's flags, so
    // 0x10 becomes 0x11. Bits without meaning are kept beside a real field, 0xF4 becoming 0xF5,
    // because the rebuilt header needs them.
    const HeaderCase cases[] = {
        {"empty file", "", 0x01, 0, "", 0, ""},
        {"fewer than 4 bytes", magic, 0x01, 0, "", 0, ""},
        {"flags 0", magic + '\0' + data, 0x01, 0, "", 0, ""},
        {"32-bit field", magic + '\x10' + value + data, 0x11, 8, "", 0x44332211, ""},
        {"text of 200", magic + '\x08' + '\xC8' + text200 + data, 0x09, 205, text200, 0, ""},
        {"all fields",
         magic + '\x38' +
             "\x03"
             "abc" +
             value + block + data,
         0x39, 28, "abc", 0x44332211, block},
        {"bits without meaning", magic + '\xF4' + value + block + data, 0xF5, 24, "", 0x44332211,
         block},
        {"text cut short", magic + '\x08' + '\xC8' + text200.substr(0, 199), 0x01, 0, "", 0, ""},
        {"text without length", magic + '\x08', 0x01, 0, "", 0, ""},
        {"value cut short", magic + '\x10' + "\x11\x22\x33", 0x01, 0, "", 0, ""},
        {"block of 15", magic + '\x20' + block.substr(0, 15), 0x01, 0, "", 0, ""},
        {"field behind a cut field", magic + '\x28' + '\x05' + "abc", 0x01, 0, "", 0, ""},
        {"zlib stream without header", deflateBytes(data) + data, 0x01, 0, "", 0, ""},
        {"deflated header cut short", deflateBytes(magic + '\x11' + "\x11\x22") + data, 0x01, 0, "",
         0, ""},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        entries.clear();
        const Outcome out = add(c.file, 6);
        EXPECT_EQ(out.entry.offset, earlier.size());
        EXPECT_EQ(out.startProgress, c.skip);
        EXPECT_EQ(out.entry.flags, c.flags);
        EXPECT_EQ(out.entry.extraString, c.extraString);
        // Where the flag is absent, the record makes no promise about this field.
        if (c.flags & KX::Internal::flagExtraValue) {
            EXPECT_EQ(out.entry.extraValue, c.extraValue);
        }
        EXPECT_EQ(out.entry.extraBlock, c.extraBlock);
        EXPECT_EQ(out.entry.dataSize, c.file.size() - c.skip);
        EXPECT_EQ(out.entry.archivedSize, out.stored.size());
        EXPECT_EQ(inflateBytes(out.stored), c.file.substr(c.skip));
        EXPECT_EQ(extracted(out.entry, out.stored), c.file);
        // Rewind to where the earlier entries end, as the next test case's stream.
        stream.seekp(static_cast<std::streamoff>(earlier.size()));
    }
}

TEST_F(OpAddTest, LevelZeroStoresTheDataUnchanged) {
    const std::string big = patternBytes(2 * blockSize + 99);
    // Level 0 turns off the compression but not the search for a header: the plain header's 8
    // bytes still move into the record. Without flag 0x01 both sizes are those of the remaining
    // data.
    const struct {
        const char* what;
        std::string file;
        std::uint8_t flags;
        std::uint32_t skip;
    } cases[] = {
        {"empty file", "", 0x00, 0},
        {"no header", "plain text", 0x00, 0},
        {"plain header", magic + '\x10' + value + "data", 0x10, 8},
        {"several blocks", big, 0x00, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entries.clear();
        const Outcome out = add(c.file, 0);
        EXPECT_EQ(out.entry.flags, c.flags);
        EXPECT_EQ(out.stored, c.file.substr(c.skip));
        EXPECT_EQ(out.entry.archivedSize, c.file.size() - c.skip);
        EXPECT_EQ(out.entry.dataSize, c.file.size() - c.skip);
        EXPECT_EQ(extracted(out.entry, out.stored), c.file);
        EXPECT_LE(out.largestStep, blockSize);
        stream.seekp(static_cast<std::streamoff>(earlier.size()));
    }
}

TEST_F(OpAddTest, DeflatedFormIsVerifiedAndStoredAsItComes) {
    const std::string data = patternBytes(3 * blockSize + 5);
    // Made at level 9, while the adds are given 6 or 0: what is stored must be the file's own
    // stream and not one made anew.
    const std::string stream03 = deflateBytes(data, 9);
    const std::string plainHeader = deflateBytes(magic + '\x01');
    const std::string fieldHeader = deflateBytes(magic + '\x31' + value + block);
    // Flag 0x01 in the header says that a zlib stream follows. The add sets 0x02 beside it for a
    // stream copied as it comes, so 0x31 becomes 0x33. The level plays no part, as nothing is
    // compressed.
    const struct {
        const char* what;
        std::string header;
        std::string behind;
        int level;
        std::uint8_t flags;
    } cases[] = {
        {"no fields", plainHeader, stream03, 6, 0x03},
        {"with fields", fieldHeader, stream03, 6, 0x33},
        {"bytes behind the data stream", plainHeader, stream03 + "not verified", 6, 0x03},
        {"level 0", plainHeader, stream03, 0, 0x03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entries.clear();
        const std::string file = c.header + c.behind;
        const Outcome out = add(file, c.level);
        EXPECT_EQ(out.startProgress, c.header.size());
        EXPECT_EQ(out.entry.flags, c.flags);
        EXPECT_EQ(out.stored, c.behind);
        // Bytes behind the data stream count here, the 12 of "not verified" for example. The data
        // size stays at the 393221 bytes that the stream inflates to.
        EXPECT_EQ(out.entry.archivedSize, file.size() - c.header.size());
        EXPECT_EQ(out.entry.dataSize, data.size());
        EXPECT_EQ(extracted(out.entry, out.stored), file);
        EXPECT_LE(out.largestStep, blockSize);
        stream.seekp(static_cast<std::streamoff>(earlier.size()));
    }
}

TEST_F(OpAddTest, ArchiveOfThisLibraryIsADeflatedFormFile) {
    const std::string guid = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\xBA\x98\x76\x54\x32\x10";
    const std::string header = KX::Internal::makeArchiveHeader(guid);
    const std::string index = KX::Internal::serializeFileIndex({});
    // An archive has the shape of a deflated form file: a deflated header, a zlib stream, which
    // here is the index, and four trailer bytes that are copied along behind it.
    const std::string archive = header + index + le32(static_cast<std::uint32_t>(index.size() + 4));

    const Outcome out = add(archive, 6);
    EXPECT_EQ(out.entry.flags, 0x33);
    // Turns the number back into the four bytes as they stand in the header.
    EXPECT_EQ(le32(out.entry.extraValue), std::string("KX\0\x02", 4));
    EXPECT_EQ(out.entry.extraBlock, guid);
    EXPECT_EQ(out.stored, archive.substr(header.size()));
    EXPECT_EQ(out.entry.dataSize, 10u);  // the empty index
    EXPECT_EQ(extracted(out.entry, out.stored), archive);
}

// Headers that extraction could not give back in the form they came in are not taken: the
// file is data from its first byte, so what is extracted is exactly what was added.
TEST_F(OpAddTest, HeadersThatCannotComeBackAreData) {
    const std::string data = patternBytes(1000);
    // Bits such as 0x04 or 0xC0 select no field, so extraction would write no header for them and
    // the first 4 bytes of the file would be lost. With the whole file taken as data they come
    // back.
    const struct {
        const char* label;
        std::string file;
    } cases[] = {
        {"plain header with 0x01", magic + '\x11' + value + deflateBytes(data)},
        {"deflated header without 0x01", deflateBytes(magic + '\x10' + value) + data},
        {"plain header without a field", magic + '\x04' + data},
        {"plain header of meaningless bits", magic + '\xC0' + data},
        {"plain header with 0x02", magic + '\x12' + value + data},
        // The tail would be lost: the whole first stream would be taken as the header.
        {"deflated header with a tail", deflateBytes(magic + '\x01' + "JUNK") + deflateBytes(data)},
        {"deflated header with a field and a tail",
         deflateBytes(magic + '\x11' + value + "JUNK") + deflateBytes(data)},
        // Extraction deflates the header anew, at the default level and without 0x02.
        {"deflated header at level 9", deflateBytes(magic + '\x01', 9) + deflateBytes(data)},
        {"deflated header in stored blocks",
         deflateBytes(magic + '\x11' + value, 0) + deflateBytes(data)},
        {"deflated header with 0x02", deflateBytes(magic + '\x03') + deflateBytes(data)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        stream.seekp(static_cast<std::streamoff>(earlier.size()));
        entries.clear();
        const Outcome out = add(c.file, 6);
        EXPECT_EQ(out.startProgress, 0u);
        EXPECT_EQ(out.entry.flags, 0x01);
        // The stored data is the complete file, apparent header included, deflated once more even
        // where it already was a zlib stream.
        EXPECT_EQ(inflateBytes(out.stored), c.file);
        EXPECT_EQ(extracted(out.entry, out.stored), c.file);
    }
}

TEST_F(OpAddTest, ProgressCountsEachPassOverADeflatedFormFileHalf) {
    // The header as extraction makes it; stored blocks make the data's length exact: 11 bytes
    // of framing around the stream's content.
    const std::string header = deflateBytes(magic + '\x09' +
                                            "\x04"
                                            "abcd");
    const auto headerLength = static_cast<std::uint32_t>(header.size());
    // Level 0 puts the 969 bytes into one stored block: 2 bytes of zlib header, 5 of block header
    // and 4 of check value bring them to 980.
    const std::string file = header + deflateBytes(patternBytes(969), 0);
    const std::uint32_t size = headerLength + 980;
    ASSERT_EQ(file.size(), size);

    const Outcome out = add(file, 6);
    // Verifying and copying both read the 980 bytes, so a byte counts half in each pass:
    // headerLength + 490 after the first and headerLength + 980, the file size, after the second.
    EXPECT_EQ(out.startProgress, headerLength);
    // Verified in one step, copied in one, then the empty read that ends the copy.
    EXPECT_EQ(out.progress, (std::vector<std::uint32_t>{headerLength + 490, size, size}));
}

TEST_F(OpAddTest, CompressingMovesOneBlockPerStep) {
    // Behind the 8 header bytes lie 393223 bytes, three full blocks and 7 more. With at most one
    // block per step, the add needs four steps or more to read them.
    const std::string file = magic + '\x10' + value + patternBytes(3 * blockSize + 7);
    const Outcome out = add(file, 9);
    EXPECT_EQ(out.startProgress, 8u);
    EXPECT_LE(out.largestStep, blockSize);
    EXPECT_GE(out.progress.size(), 4u);
    EXPECT_EQ(inflateBytes(out.stored), file.substr(8));
}

TEST_F(OpAddTest, DamagedDeflatedFormFailsBeforeWritingAnything) {
    const std::string header = deflateBytes(magic + '\x01');
    std::string badCheck = deflateBytes(patternBytes(5000));
    // The last byte belongs to the check value, so this damage shows only after the whole stream
    // has been inflated.
    badCheck.back() = static_cast<char>(badCheck.back() ^ 0x55);
    const std::string cut = deflateBytes(patternBytes(5000)).substr(0, 100);
    const struct {
        const char* what;
        std::string file;
        std::string message;
    } cases[] = {
        {"bad check value", header + badCheck, "incorrect data check"},
        {"file ends inside the stream", header + cut, "Unexpected end of input."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto op = makeAdd(std::make_shared<IO::StringSource>(c.file), 6);
        op->start();
        try {
            while (!op->advance()) {
            }
            ADD_FAILURE() << "the damaged stream was accepted";
        } catch (const Zlib::Exception& e) {
            EXPECT_EQ(e.message, c.message);
        }
        EXPECT_TRUE(entries.empty());
        // The stream is inflated to its end before the first byte is copied, so a damaged one
        // leaves the file at its 32 bytes.
        EXPECT_EQ(fileSize(), earlier.size());
        EXPECT_TRUE(op->recover());
        // The position must be right even though nothing was written, and the next case starts
        // from it.
        EXPECT_EQ(std::streamoff(stream.tellp()), std::streamoff(earlier.size()));
    }
}

TEST_F(OpAddTest, RecoverWindsBackToTheEntryStart) {
    const std::string file = patternBytes(3 * blockSize);
    // Read 1 looks for a header, read 2 stores the first block, read 3 fails.
    auto op = makeAdd(std::make_shared<TestSource>(file, 3), 0);
    op->start();
    EXPECT_FALSE(op->advance());
    EXPECT_THROW(op->advance(), IO::FileError);
    // The first block had been written when the source failed: 32 + 131072 = 131104.
    EXPECT_EQ(std::streamoff(stream.tellp()), std::streamoff(earlier.size() + blockSize));
    // With an argument clear() sets that state, so the stream is no longer good. Seeking and
    // writing fail on such a stream, and recover() has to reset it as well as move the position.
    stream.clear(std::ios::eofbit);

    EXPECT_TRUE(op->recover());
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(std::streamoff(stream.tellp()), std::streamoff(earlier.size()));
    EXPECT_TRUE(entries.empty());
    // The next add takes the place of the failed one.
    const Outcome next = add("the next file", 6);
    EXPECT_EQ(next.entry.offset, earlier.size());
}

TEST_F(OpAddTest, LevelThatZlibRefusesFailsInTheFirstStep) {
    // The levels of zlib end at 9. The start does not use the level, so the refusal comes only
    // when the first step sets up the compression.
    auto op = makeAdd(std::make_shared<IO::StringSource>("some data"), 10);
    op->start();
    EXPECT_THROW(op->advance(), Zlib::Exception);
    EXPECT_EQ(fileSize(), earlier.size());
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(op->recover());
}

TEST_F(OpAddTest, EntryMayNotReachBeyond4GiB) {
    const std::string data = patternBytes(100);
    {
        SCOPED_TRACE("entry would begin beyond the limit");
        // A seek past the end does not lengthen the file; only a write would. The limit can so be
        // tested on a file of 32 bytes.
        stream.seekp(limit + 1);
        auto op = makeAdd(std::make_shared<IO::StringSource>(data), 6);
        EXPECT_THROW(op->start(), KX::OperationError);
        // A start that threw must not leave the operation marked as begun.
        EXPECT_FALSE(op->started);
    }
    // All three ways into the archive are tested with 50 bytes left before the limit. Stored data
    // needs 100, and the copied stream 100 + 11 = 111, its length being exact because level 0 does
    // not compress.
    const struct {
        const char* what;
        std::string file;
        int level;
    } cases[] = {
        {"compressed", data, 6},
        {"stored at level 0", data, 0},
        {"copied deflated form", deflateBytes(magic + '\x01') + deflateBytes(data, 0), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stream.seekp(limit - 50);
        auto op = makeAdd(std::make_shared<IO::StringSource>(c.file), c.level);
        op->start();
        try {
            while (!op->advance()) {
            }
            ADD_FAILURE() << "the add went beyond 4 GiB";
        } catch (const KX::OperationError& e) {
            EXPECT_EQ(e.message, "The archive would grow beyond 4 GiB.");
        }
        EXPECT_TRUE(entries.empty());
        // The size is unchanged, so the limit is checked before the bytes are written and not
        // afterwards.
        EXPECT_EQ(fileSize(), earlier.size());
        EXPECT_TRUE(op->recover());
        // The place to return to is where this entry began, not the end of the earlier bytes.
        EXPECT_EQ(std::streamoff(stream.tellp()), limit - 50);
    }
    {
        SCOPED_TRACE("entry ends right at the limit");
        // The entry ends at limit - 100 + 100, the limit itself, which is still allowed. This add
        // does write, so the file grows to nearly 4 GiB, with a gap that a file system with sparse
        // files need not store.
        stream.seekp(limit - 100);
        const Outcome out = add(data, 0);
        EXPECT_EQ(out.entry.offset, limit - 100);
        EXPECT_EQ(out.stored, data);
    }
}

}  // namespace
