/*
 * Checks the compressed header at the front of an archive, both as it is built and as it is read
 * back through the GUID getter. Building is compared byte for byte with a plain zlib stream of the
 * magic and the GUID. Reading is tried on files that start with a valid stream, whatever its
 * compression level and whatever follows it, and on files whose first stream is cut, damaged or
 * holds the wrong bytes. Each refusal is expected as an exception that carries both a message and
 * the path of the file.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_guid.h"
#include "archive/exception.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/guid_text.h"
#include "archive/internal/internal_errors.h"
#include "unit/test_support.h"
#include "unit/zlib_bytes.h"

namespace {

using TestSupport::deflateBytes;
using TestSupport::inflateFirstStream;

using KX::Internal::archiveMagic;
using KX::Internal::makeArchiveHeader;

// The explicit length keeps the zero byte and the one after it; without it the string would end
// after six bytes.
const std::string magicBytes(
    "\xFF\xA1\xD0\x31"
    "KX\x00\x02",
    8);

// The sixteen bytes all differ and count up from 0, so a swapped or shifted byte shows in the
// GUID's text.
std::string countingGuid() {
    std::string guid(16, '\0');
    for (int i = 0; i < 16; ++i) guid[i] = static_cast<char>(i);
    return guid;
}

// A stream that needs a preset dictionary: inflate stops without a message of its own.
std::string presetDictionaryStream(const std::string& data) {
    const std::string dictionary = magicBytes;
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    // The dictionary has to be set after deflateInit and before the first deflate call. The stream
    // then records that it needs one, and inflate stops there unless the reader supplies it.
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    // A single call is enough because the output buffer has the size deflateBound gave. Any result
    // other than Z_STREAM_END means the stream is incomplete.
    const int result = deflate(&z, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut to the bytes actually produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

std::vector<std::string> sampleGuids() {
    std::vector<std::string> guids = {std::string(16, '\0'), std::string(16, '\xFF'),
                                      countingGuid(), std::string("KX-archive-guid!")};
    // The seed is fixed, so each run tests the same twelve GUIDs besides the four written out
    // above.
    std::mt19937 generator(3);
    for (int n = 0; n < 12; ++n) {
        std::string guid(16, '\0');
        for (auto& byte : guid) byte = static_cast<char>(generator() & 0xFF);
        guids.push_back(guid);
    }
    return guids;
}

TEST(ArchiveMagic, IsTheEightDocumentedBytes) {
    EXPECT_EQ(magicBytes, archiveMagic);
    // The 24 bytes are the length after inflating: 8 of magic and 16 of GUID. The compressed
    // header in the file has a different length that can vary with the GUID.
    EXPECT_EQ(24u, KX::Internal::archiveHeaderLength);
}

TEST(MakeArchiveHeader, IsOneDefaultLevelStreamOfMagicAndGuid) {
    for (const auto& guid : sampleGuids()) {
        SCOPED_TRACE(KX::Internal::guidToString(guid));
        const std::string header = makeArchiveHeader(guid);
        EXPECT_EQ(magicBytes + guid, inflateFirstStream(header).data);
        // Byte for byte, because in-place rewrites compare the lengths of header streams.
        EXPECT_EQ(deflateBytes(magicBytes + guid, Z_DEFAULT_COMPRESSION), header);
    }
}

// The header reader, through getArchiveGUID, which only turns its GUID into text.
TEST(GetArchiveGuid, ReadsBackTheHeaderOfAnyGuid) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("archive.kx");
    for (const auto& guid : sampleGuids()) {
        SCOPED_TRACE(KX::Internal::guidToString(guid));
        TestSupport::writeFile(path, makeArchiveHeader(guid));
        EXPECT_EQ(KX::Internal::guidToString(guid), KX::getArchiveGUID(path));
    }
    TestSupport::writeFile(path, makeArchiveHeader(countingGuid()));
    // The first three groups are printed as little-endian numbers, so bytes 00 01 02 03 become
    // 03020100 and 04 05 become 0504. The last eight bytes keep their order and have no hyphen
    // among them.
    EXPECT_EQ("03020100-0504-0706-08090a0b0c0d0e0f", KX::getArchiveGUID(path));
}

TEST(GetArchiveGuid, ReadsOnlyTheFirstStreamWhateverFollowsIt) {
    const std::string guid = countingGuid();
    const std::string header = makeArchiveHeader(guid);
    struct Case {
        const char* name;
        std::string contents;
    };
    // The last two cases are compressed differently from what makeArchiveHeader writes. The reader
    // accepts them because it judges the inflated bytes and not the compressed ones.
    const Case cases[] = {
        {"a few bytes after", header + "trailing bytes\xFF"},
        {"a stale longer header after", header + makeArchiveHeader(std::string(16, '\x8F'))},
        {"more than one read block after", header + TestSupport::patternBytes(300000)},
        {"stored, level 0", deflateBytes(magicBytes + guid, 0) + "x"},
        {"best compression, level 9", deflateBytes(magicBytes + guid, 9)},
    };
    TestSupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("archive.kx");
        TestSupport::writeFile(path, c.contents);
        EXPECT_EQ(KX::Internal::guidToString(guid), KX::getArchiveGUID(path));
        EXPECT_EQ(c.contents, TestSupport::readFile(path)) << "reading must not change the file";
    }
}

TEST(GetArchiveGuid, RefusesFilesWithoutAValidHeader) {
    const std::string guid = countingGuid();
    const std::string header = makeArchiveHeader(guid);
    std::string badCheck = header;
    // The last byte belongs to the checksum that ends a zlib stream. The data still inflates
    // correctly, so only the comparison of checksums can refuse the file.
    badCheck.back() = static_cast<char>(badCheck.back() ^ 0x01);

    struct Case {
        std::string name;
        std::string contents;
        std::string message;
    };
    const std::string zlibEnd = "Zlib Error: Unexpected end of input.";
    const std::string invalid = "Invalid KX archive header.";
    // The length cases miss 24 by one on either side: 8 + 15 = 23 and 8 + 17 = 25. The shifted
    // magic has the right length, 1 + 8 + 15 = 24, so only the comparison of the magic can refuse
    // it. For the preset dictionary zlib gives no text, and the message ends after its prefix.
    std::vector<Case> cases = {
        {"empty file", "", zlibEnd},
        {"header cut short", header.substr(0, header.size() - 1), zlibEnd},
        {"text file", "This is a plain text file.\n", "Zlib Error: incorrect header check"},
        {"damaged checksum", badCheck, "Zlib Error: incorrect data check"},
        {"preset dictionary", presetDictionaryStream(magicBytes + guid), "Zlib Error: "},
        {"inflates to nothing", deflateBytes(""), invalid},
        {"inflates to 23 bytes", deflateBytes(magicBytes + guid.substr(1)), invalid},
        {"inflates to 25 bytes", deflateBytes(magicBytes + guid + "\x10"), invalid},
        {"magic shifted by one", deflateBytes(std::string(1, '\0') + magicBytes + guid.substr(1)),
         invalid},
        // The right 24 bytes split over two streams: only the first one counts.
        {"header in two streams",
         deflateBytes(magicBytes + guid.substr(0, 4)) + deflateBytes(guid.substr(4)), invalid},
    };
    // One bit is changed in one magic byte at a time, with the length left at 24. A comparison
    // that skipped any of the eight bytes would let its case through.
    for (std::size_t i = 0; i < magicBytes.size(); ++i) {
        std::string wrongMagic = magicBytes;
        wrongMagic[i] = static_cast<char>(wrongMagic[i] ^ 0x20);
        cases.push_back({"magic byte " + std::to_string(i) + " changed",
                         deflateBytes(wrongMagic + guid), invalid});
    }

    TestSupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("archive.kx");
        TestSupport::writeFile(path, c.contents);
        // The exception is caught by hand because two of its fields are checked, the message and
        // the path.
        try {
            KX::getArchiveGUID(path);
            ADD_FAILURE() << "no exception";
        } catch (const KX::InvalidArchive& e) {
            EXPECT_EQ(c.message, e.message);
            EXPECT_EQ(path, e.archivePath);
        }
        // A failed read has closed the file again, so it can go (this matters on Windows).
        EXPECT_TRUE(std::filesystem::remove(path));
    }
}

TEST(GetArchiveGuid, RefusesAMissingFile) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("missing.kx");
    try {
        KX::getArchiveGUID(path);
        ADD_FAILURE() << "no exception";
    } catch (const KX::InvalidArchive& e) {
        // A file that can't be opened has a message of its own, different from those for a file
        // that opens but holds no valid header.
        EXPECT_STREQ("Could not open archive file.", e.what());
        EXPECT_EQ(path, e.archivePath);
    }
}

}  // namespace
