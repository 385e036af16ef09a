// Running a transaction: progress, operations that fail and are dropped, and operations
// that fail and are tried again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/create_archive.h"
#include "archive/exception.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/byte_codec.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/file_index.h"
#include "archive/transaction.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "unit/archive/operation_test_support.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::Transaction;
using KX::Internal::FileEntry;
using OperationTestSupport::deflateBytes;
using OperationTestSupport::testGuid;
using TestSupport::patternBytes;
using TestSupport::randomBytes;
using TestSupport::readFile;
using TestSupport::TempDir;
using TransactionTestSupport::addFiles;
using TransactionTestSupport::directoryNames;
using TransactionTestSupport::protocolText;

// The text the error protocol stores when an operation throws while running. The exception that
// step() throws carries other words, so the tests compare the two separately.
const char* const raised = "Exception was raised when running operation.";

// An archive whose index may describe its bytes wrongly: a record's archivedSize stands
// unless it is 0.
void writeDescribedArchive(const std::string& path,
                           const std::vector<OperationTestSupport::StoredEntry>& items) {
    OperationTestSupport::writeArchive(path, items, testGuid(), true);
}

// A size left at 0 is filled in from the stored bytes: entry("good", 0) with "good bytes" counts
// as 10. Only a nonzero archivedSize can make the index disagree with the file.
FileEntry entry(const std::string& name, std::uint8_t flags, std::uint32_t archivedSize = 0,
                std::uint32_t dataSize = 0) {
    FileEntry e;
    e.name = name;
    e.flags = flags;
    e.archivedSize = archivedSize;
    e.dataSize = dataSize;
    return e;
}

// Flattens the protocol so that one comparison checks the number of records, their order and each
// field. A failed copy of "cut" becomes "2|cut|" followed by the message.
std::vector<std::string> records(const Transaction& transaction) {
    std::vector<std::string> out;
    for (const KX::ErrorProtocolEntry& e : transaction.errorProtocol()) {
        out.push_back(std::to_string(e.type) + "|" + e.fileName + "|" + e.message);
    }
    return out;
}

// Each test gets a fresh fixture, which only names the archive. The test has to create the file
// itself before it initializes a transaction.
class RunTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Has to stay below dir: members are initialized in the order of declaration, and this
    // initializer calls dir.file().
    const std::string archive = dir.file("pack.dat");
};

TEST_F(RunTest, DamagedEntriesAreDroppedAndLaterExtractionsStillWork) {
    // "cut" claims more bytes than the file holds; "corrupt" is no zlib stream. Both are
    // stored before "good", so the archive stream is left failed before "good" runs.
    writeDescribedArchive(
        archive, {{entry("cut", 0, 1000000), "short"},
                  {entry("corrupt", KX::Internal::flagDeflated, 0, 50), "not a zlib stream at all"},
                  {entry("good", 0), "good bytes"}});
    // The sinks write into these strings, so they are declared ahead of the transaction and
    // outlive it.
    std::string cut, corrupt, good;
    Transaction transaction(archive, 6, false, false);
    transaction.extractFile("cut", new IO::StringSink(&cut));
    transaction.extractFile("corrupt", new IO::StringSink(&corrupt));
    transaction.extractFile("good", new IO::StringSink(&good));
    transaction.initialize();
    // The maximum adds up archived sizes as the index states them: the claimed 1000000 for "cut",
    // the 24 bytes really stored for "corrupt" (not its dataSize of 50) and 10 for "good". Since
    // dropped work stays in the maximum, progress ends far below it.
    EXPECT_EQ(1000000u + 24u + 10u, transaction.progressMax());
    std::vector<bool> results;
    while (!transaction.isFinished()) results.push_back(transaction.step());
    // A dropped extraction ends its step like a completed one.
    EXPECT_EQ((std::vector<bool>{true, true, true}), results);
    // Type 4 is an extraction. The failures appear in the order they ran, and step() reported them
    // only here, without throwing.
    EXPECT_EQ((std::vector<std::string>{"4|cut|" + std::string(raised),
                                        "4|corrupt|" + std::string(raised)}),
              records(transaction));
    EXPECT_EQ("good bytes", good);
    // Dropped work never counts.
    EXPECT_EQ(10u, transaction.progress());
}

// A failing copy is treated differently from a failing extraction: it throws out of step(), stays
// the current operation and fails again on the next call.
TEST_F(RunTest, FailingCopyFailsEveryStepAndIsRecordedEachTime) {
    // The record claims 300 bytes while 29 are stored, so reading the entry runs out of data.
    writeDescribedArchive(archive, {{entry("cut", 0, 300), "runs past the end of the file"},
                                    {entry("fine", 0), "fine"}});
    const std::string old = readFile(archive);
    {
        // The third argument asks for a rewrite into a temporary file. The enclosing block
        // destroys the unfinished transaction before the directory and the archive are compared
        // below.
        Transaction transaction(archive, 6, true, false);
        // Gives the rewrite something to do; without a change there would be no operations and
        // "cut" would never be copied.
        transaction.addFile("new", new IO::StringSource("new"), true);
        transaction.initialize();
        EXPECT_TRUE(transaction.step());  // the file header
        // Counting from 1 makes attempt equal to the number of records expected after that try.
        for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
            try {
                transaction.step();
                ADD_FAILURE() << "the copy did not fail";
            } catch (const KX::OperationError& e) {
                // The exception names the entry and, in parentheses, the operation type: 2 for a
                // copy.
                EXPECT_EQ("Operating on cut (2) blew. Sorry.", e.message);
            }
            EXPECT_EQ(std::vector<std::string>(attempt, "2|cut|" + std::string(raised)),
                      records(transaction));
            // The failed copy is neither skipped nor finished, so "fine" is never reached.
            EXPECT_EQ(KX::Internal::Copy, transaction.currentOperationType());
            EXPECT_EQ("cut", transaction.currentFileName());
            EXPECT_FALSE(transaction.isFinished());
        }
    }
    // The abandoned rewrite removes its temporary file and leaves the archive as it was.
    EXPECT_EQ(old, readFile(archive));
    EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
}

TEST_F(RunTest, FailingSeekIsStartedAgainOnEveryStepUntilItSucceeds) {
    KX::createArchive(archive);
    addFiles(archive, {{"a", "bytes"}});
    const std::string whole = readFile(archive);
    // With false as third argument the rename is made in place: the run is a seek followed by the
    // writing of the index, with no copies.
    Transaction transaction(archive, 6, false, false);
    transaction.renameFile("a", "b");
    // Has to come before the file is cut short, because initialization needs an intact archive;
    // the damage is meant to hit the first step.
    transaction.initialize();
    // The archive shrinks behind the transaction's back, below the size of its trailer.
    std::filesystem::resize_file(archive, 2);
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        try {
            transaction.step();
            ADD_FAILURE() << "the seek did not fail";
        } catch (const KX::OperationError& e) {
            EXPECT_EQ("Operating on Seeking (6) blew. Sorry.", e.message);
        }
        // Each failed try adds one more identical record; nothing is merged.
        EXPECT_EQ(std::vector<std::string>(attempt, "6|Seeking|" + std::string(raised)),
                  records(transaction));
        // Not started, so it counts nothing.
        EXPECT_EQ(0u, transaction.currentOperationProgressMax());
    }
    // Once the archive is back, the next attempt starts from a good stream and succeeds.
    TestSupport::writeFile(archive, whole);
    // The seek now completes, which makes the index the current operation; one more step ends the
    // run.
    EXPECT_TRUE(transaction.step());
    EXPECT_EQ("File index", transaction.currentFileName());
    EXPECT_TRUE(transaction.step());
    EXPECT_TRUE(transaction.isFinished());
    // Success does not clear the records of the two failed tries.
    EXPECT_EQ(2u, transaction.errorProtocol().size());
    EXPECT_EQ((std::vector<std::string>{"b"}), TransactionTestSupport::storedNames(archive));
}

TEST_F(RunTest, ProgressSumsExtractsCopiesAndAddsAndNeverPassesItsMaximum) {
    KX::createArchive(archive);
    addFiles(archive, {{"a", patternBytes(200000, 1)},
                       {"b", patternBytes(1000, 2)},
                       {"c", randomBytes(150000, 3)}});
    // The entries are deflated at level 6, so their archived sizes are read back rather than
    // assumed. Indexes 0, 1 and 2 are "a", "b" and "c".
    const std::vector<FileEntry> stored = KX::Internal::readFileIndex(archive, true);
    std::string out1, out2;
    const std::string added = randomBytes(400000, 4);
    Transaction transaction(archive, 6, false, false);
    transaction.extractFile("c", new IO::StringSink(&out1));
    // Names match regardless of case, so this is a second extraction of "c" and counts in full
    // again.
    transaction.extractFile("C", new IO::StringSink(&out2));
    transaction.deleteFile("b");
    transaction.addFile("d", new IO::StringSource(added), true);
    transaction.addFile("A", new IO::StringSource(patternBytes(9999)), true);  // dropped
    transaction.initialize();
    const std::uint32_t max = transaction.progressMax();
    // The sum is two extractions of "c", the copies of the surviving "a" and "c", and the 400000
    // source bytes of "d" before compression. The deleted "b" and the refused "A" with its 9999
    // bytes add nothing.
    EXPECT_EQ(
        2 * stored[2].archivedSize + stored[0].archivedSize + stored[2].archivedSize + 400000u,
        max);
    std::uint32_t last = 0;
    int steps = 0;
    while (!transaction.isFinished()) {
        transaction.step();
        ++steps;
        const std::uint32_t now = transaction.progress();
        EXPECT_LE(last, now);
        EXPECT_LE(now, max);
        last = now;
    }
    EXPECT_GT(steps, 8);  // the large entries took several steps each
    // The maximum is reached despite the record below, because "A" was dropped before the maximum
    // was computed, unlike an extraction that fails while running.
    EXPECT_EQ(max, transaction.progress());
    EXPECT_EQ((std::vector<std::string>{"1|A|This file entry already exists."}),
              records(transaction));
    EXPECT_EQ(randomBytes(150000, 3), out1);
    EXPECT_EQ(out1, out2);
    EXPECT_EQ(added, TransactionTestSupport::extract(archive, "d"));
}

TEST_F(RunTest, DeflatedFormAddCountsHalfForTheCheckAndHalfForTheCopy) {
    KX::createArchive(archive);
    const std::string header = deflateBytes(std::string("\xFF\xA1\xD0\x01", 4));
    // The source is already in deflated form: a deflated header followed by the data as a separate
    // stream.
    const std::string file = header + deflateBytes(randomBytes(500000, 5), 1);
    const auto size = static_cast<std::uint32_t>(file.size());
    const auto skip = static_cast<std::uint32_t>(header.size());

    Transaction transaction(archive, 6, false, false);
    transaction.addFile("packed", new IO::StringSource(file), true);
    transaction.initialize();
    // Counts the deflated bytes handed in, not the 500000 bytes they expand to.
    EXPECT_EQ(size, transaction.progressMax());
    std::vector<std::uint32_t> seen;
    while (!transaction.isFinished()) {
        transaction.step();
        seen.push_back(transaction.progress());
    }
    // The header counts once and the rest is split in two. With a header of 12 and a size of 1013,
    // half is 12 + 1001 / 2 = 512, and the odd byte falls to the copy.
    const std::uint32_t half = skip + (size - skip) / 2;
    std::size_t checked = 0;
    while (checked < seen.size() && seen[checked] < half) ++checked;
    // The check ends exactly at the half; the copy then counts the other half.
    ASSERT_LT(checked, seen.size());
    // Equality, not just reaching the half, shows that no step mixes the end of the check with the
    // start of the copy.
    EXPECT_EQ(half, seen[checked]);
    EXPECT_GT(checked, 2u);
    // At least three more values follow the half, so the copy too is spread over several steps.
    EXPECT_LT(checked + 3, seen.size());
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_EQ(size, seen.back());
    EXPECT_EQ("", protocolText(transaction));
    // Extraction returns the deflated form exactly as it was added.
    EXPECT_EQ(file, TransactionTestSupport::extract(archive, "packed"));
}

}  // namespace
