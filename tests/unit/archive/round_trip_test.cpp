// What goes in comes out: files added through a transaction, updated in place or rewritten,
// extracted byte for byte, packed-file headers included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/create_archive.h"
#include "archive/file_list.h"
#include "archive/internal/byte_codec.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/file_index.h"
#include "archive/transaction.h"
#include "io/file_sink.h"
#include "io/file_source.h"
#include "io/string_source.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::Transaction;
using KX::Internal::FileEntry;
using OperationTestSupport::deflateBytes;
using TestSupport::patternBytes;
using TestSupport::randomBytes;
using TestSupport::readFile;
using TestSupport::TempDir;
using TransactionTestSupport::addFiles;
using TransactionTestSupport::extract;
using TransactionTestSupport::NamedBytes;
using TransactionTestSupport::protocolText;

// The stored bytes of an entry, read straight from the archive file.
std::string storedBytes(const std::string& archive, const FileEntry& entry) {
    // Reads the whole archive again on each call, so the result shows what is on disk after the
    // last transaction. An offset beyond the end of the file makes substr throw, while a range
    // that runs past the end gives a shorter string, which the size or byte comparison then
    // reports.
    return readFile(archive).substr(entry.offset, entry.archivedSize);
}

// Searches a freshly read index for the exact name, case included. A missing name is a non-fatal
// failure that yields a default entry, so the caller's remaining checks still run; a fatal
// assertion can't be used in a function that returns a value.
FileEntry stored(const std::string& archive, const std::string& name) {
    for (const FileEntry& entry : KX::Internal::readFileIndex(archive, true)) {
        if (entry.name == name) return entry;
    }
    ADD_FAILURE() << name << " is not stored";
    return FileEntry();
}

// Built once, on the first call, and shared by the parameterized cases. The sizes surround 131072:
// one byte less, exactly that, and one more. The larger ones span several blocks, as 700000 is
// five of 131072 plus 44640. Empty and one-byte files cover the low end.
const std::vector<NamedBytes>& files() {
    static const std::vector<NamedBytes> all = {
        {"empty", ""},
        {"one", "x"},
        {"text", patternBytes(1000, 1)},
        {"block less one", patternBytes(131071, 2)},
        {"block", randomBytes(131072, 3)},
        {"block plus one", randomBytes(131073, 4)},
        {"large", patternBytes(700000, 5)},
        {"large random", randomBytes(400000, 6)},
    };
    return all;
}

struct RoundTrip {
    std::int32_t level;
    bool compress;
    bool rewrite;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {
  protected:
    TempDir dir;
    // Must stay declared after dir: members are initialized in declaration order, and this path
    // comes from dir.
    const std::string archive = dir.file("pack.dat");
};

TEST_P(RoundTripTest, EveryFileComesBackByteForByte) {
    const RoundTrip p = GetParam();
    KX::createArchive(archive);
    // Gives the archive entries and an index before the tested transaction starts, so that an
    // update in place has something to preserve and a rewrite something to carry over or drop.
    addFiles(archive, {{"kept", patternBytes(200000, 9)}, {"gone", "to be deleted"}});

    Transaction transaction(archive, p.level, p.rewrite, false);
    // Deleted only in the rewrite cases, because a delete makes even a transaction opened with
    // rewrite off write a new archive, and the in-place cases would then no longer test an update
    // in place.
    if (p.rewrite) transaction.deleteFile("gone");
    for (const NamedBytes& file : files()) {
        transaction.addFile(file.name, new IO::StringSource(file.bytes), p.compress);
    }
    transaction.execute();
    // A failed add ends up in the protocol instead of being thrown, so the text has to be checked
    // before the entries are.
    ASSERT_EQ("", protocolText(transaction));

    // Level 0 stores the bytes plainly even when compression is requested. Of the six cases only
    // the two at level 6 deflate, and there even the empty file is expected to carry the flag.
    const bool deflated = p.compress && p.level != 0;
    for (const NamedBytes& file : files()) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(file.bytes, extract(archive, file.name));
        const FileEntry entry = stored(archive, file.name);
        EXPECT_EQ(deflated ? KX::Internal::flagDeflated : 0, entry.flags);
        EXPECT_EQ(file.bytes.size(), entry.dataSize);
        // Equal to dataSize here because none of these files starts with a packed-file header;
        // PackedFileTest covers those where the two differ.
        EXPECT_EQ(file.bytes.size(), entry.originalSize);
        if (!deflated) {
            EXPECT_EQ(file.bytes, storedBytes(archive, entry));
        }
    }
    EXPECT_EQ(patternBytes(200000, 9), extract(archive, "kept"));
    // Eight added files plus "kept" make 9 after a rewrite; in place "gone" remains as well, which
    // makes 10.
    EXPECT_EQ(files().size() + (p.rewrite ? 1 : 2), KX::getArchiveFileList(archive).size());
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTripTest,
                         ::testing::Values(RoundTrip{6, true, false}, RoundTrip{6, true, true},
                                           RoundTrip{9, false, false}, RoundTrip{9, false, true},
                                           RoundTrip{0, true, false}, RoundTrip{0, true, true}),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             // Gives names such as level9UncompressedRewrite. They must be unique
                             // and made of letters and digits for the test framework to accept
                             // them.
                             return "level" + std::to_string(info.param.level) +
                                    (info.param.compress ? "" : "Uncompressed") +
                                    (info.param.rewrite ? "Rewrite" : "InPlace");
                         });

TEST(RoundTripFileTest, FilesOnDiskGoInAndComeOutUnchanged) {
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
    const std::string data = randomBytes(300000, 7);
    TestSupport::writeFile(dir.file("in.bin"), data);
    KX::createArchive(archive);
    {
        Transaction transaction(archive, 6, false, false);
        transaction.addFile("in.bin", new IO::FileSource(dir.file("in.bin"), true), true);
        transaction.execute();
        EXPECT_EQ("", protocolText(transaction));
    }
    {
        Transaction transaction(archive, 6, true, false);
        // The entry was added as "in.bin", so this also checks that the lookup ignores case. The
        // extraction shares its transaction with an add during a rewrite.
        transaction.extractFile("IN.BIN", new IO::FileSink(dir.file("out.bin"), true));
        transaction.addFile("other", new IO::StringSource("other"), true);
        transaction.execute();
        EXPECT_EQ("", protocolText(transaction));
    }
    EXPECT_EQ(data, readFile(dir.file("out.bin")));
    // The rewrite had to carry this entry over to the new archive unchanged.
    EXPECT_EQ(data, extract(archive, "in.bin"));
}

// A file with a packed-file header: what is stored for it, and that its extraction gives
// back the file as it was added.
struct Packed {
    const char* label;
    std::string file;
    std::int32_t level;
    bool compress;
    // In the table below, 0x01 marks deflated data, 0x10 a value header and 0x02 a file that
    // arrived in deflated form. A compressed file with a value header thus expects 0x11.
    std::uint8_t flags;
    // Length of the content once inflated and without its header.
    std::uint32_t dataSize;
    std::uint32_t extraValue;
    // The bytes that must be stored as they are, or empty when the add compresses them.
    std::string storedAsIs;
};

std::string valueHeader(std::uint32_t value) {
    std::string header("\xFF\xA1\xD0\x10", 4);
    KX::Internal::put(header, value);
    return header;
}

std::vector<Packed> packedCases() {
    const std::string data = patternBytes(300000, 11);
    const std::string stream = deflateBytes(data, 9);
    // The header is deflated on its own and the content's stream follows it, so the stream can be
    // stored exactly as it arrived. It was made at level 9 and the adds use 6 and 0, so storing it
    // unchanged also shows that it isn't compressed again.
    const std::string deflatedForm = deflateBytes(std::string("\xFF\xA1\xD0\x01", 4)) + stream;
    const auto size = static_cast<std::uint32_t>(data.size());
    return {
        {"NoHeader", data, 6, true, 0x01, size, 0, ""},
        {"NoHeaderLevel0", data, 0, true, 0x00, size, 0, data},
        {"NoHeaderUncompressed", data, 6, false, 0x00, size, 0, data},
        {"ValueHeader", valueHeader(0xA1B2C3D4) + data, 6, true, 0x11, size, 0xA1B2C3D4, ""},
        {"ValueHeaderLevel0", valueHeader(7) + data, 0, true, 0x10, size, 7, data},
        {"ValueHeaderUncompressed", valueHeader(7) + data, 6, false, 0x10, size, 7, data},
        {"DeflatedForm", deflatedForm, 6, true, 0x03, size, 0, stream},
        {"DeflatedFormLevel0", deflatedForm, 0, true, 0x03, size, 0, stream},
    };
}

class PackedFileTest : public ::testing::TestWithParam<Packed> {
  protected:
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
};

TEST_P(PackedFileTest, ExtractionGivesBackTheFileAsAdded) {
    const Packed& p = GetParam();
    KX::createArchive(archive);
    {
        Transaction transaction(archive, p.level, false, false);
        transaction.addFile("f", new IO::StringSource(p.file), p.compress);
        transaction.execute();
        ASSERT_EQ("", protocolText(transaction));
    }
    const FileEntry entry = stored(archive, "f");
    EXPECT_EQ(p.flags, entry.flags);
    EXPECT_EQ(p.dataSize, entry.dataSize);
    EXPECT_EQ(p.extraValue, entry.extraValue);
    // Counts the file as it was added, header included; for the deflated form that is the length
    // of the packed bytes, not of the content.
    EXPECT_EQ(p.file.size(), entry.originalSize);
    if (!p.storedAsIs.empty()) {
        EXPECT_EQ(p.storedAsIs.size(), entry.archivedSize);
        EXPECT_EQ(p.storedAsIs, storedBytes(archive, entry));
    }
    // Compares against the whole input, so a header that was taken off for storage must be put
    // back byte for byte.
    EXPECT_EQ(p.file, extract(archive, "f"));
}

INSTANTIATE_TEST_SUITE_P(Flags, PackedFileTest, ::testing::ValuesIn(packedCases()),
                         [](const ::testing::TestParamInfo<Packed>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
