// The transaction object: its state before and after initialization, the requests it
// refuses, and its accessors while running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_guid.h"
#include "archive/create_archive.h"
#include "archive/exception.h"
#include "archive/internal/guid_text.h"
#include "archive/transaction.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "unit/archive/transaction_test_support.h"
#include "unit/test_support.h"

namespace {

using KX::OperationError;
using KX::Transaction;
using TestSupport::errorOf;
using TestSupport::patternBytes;
using TestSupport::readFile;
using TestSupport::TempDir;
using TransactionTestSupport::addFiles;
using TransactionTestSupport::directoryNames;
using TransactionTestSupport::protocolText;

// Tells when the transaction has let go of what it was handed.
class WatchedSource : public IO::StringSource {
  public:
    // Outside the parentheses destroyed is the member, inside it is the parameter.
    WatchedSource(std::string data, bool* destroyed)
        : IO::StringSource(std::move(data)), destroyed(destroyed) {}
    // The base destructor is virtual, so the flag is set even when the object is deleted through a
    // base pointer.
    ~WatchedSource() override { *destroyed = true; }

  private:
    // Not owned; the flag has to outlive the source, which writes to it as it dies.
    bool* destroyed;
};

// The same watch for a sink. The base class gets the target string, and the flag again belongs to
// the test.
class WatchedSink : public IO::StringSink {
  public:
    WatchedSink(std::string* target, bool* destroyed)
        : IO::StringSink(target), destroyed(destroyed) {}
    ~WatchedSink() override { *destroyed = true; }

  private:
    bool* destroyed;
};

TEST(TransactionObjectTest, FreshTransactionReportsNothing) {
    TempDir dir;
    // The archive does not exist, yet construction succeeds; a missing file is noticed only by
    // initialize().
    Transaction transaction(dir.file("missing.dat"), 6, false, false);
    EXPECT_EQ(0u, transaction.progress());
    EXPECT_EQ(0u, transaction.progressMax());
    // An empty queue alone does not make a transaction finished; initialize() has to run first.
    EXPECT_FALSE(transaction.isFinished());
    EXPECT_TRUE(transaction.errorProtocol().empty());
    EXPECT_EQ(KX::Internal::None, transaction.currentOperationType());
    EXPECT_EQ("", transaction.currentFileName());
    EXPECT_EQ(0u, transaction.currentOperationProgress());
    EXPECT_EQ(0u, transaction.currentOperationProgressMax());
    // Construction touches no file.
    EXPECT_TRUE(directoryNames(dir.path()).empty());
}

TEST(TransactionObjectTest, StepBeforeInitializeIsRefused) {
    TempDir dir;
    KX::createArchive(dir.file("pack.dat"));
    Transaction transaction(dir.file("pack.dat"), 6, false, false);
    // Queued without complaint although "x" is not stored. Requests are checked against the
    // archive only during initialization, which turns this one into a record instead of an
    // exception.
    transaction.deleteFile("x");
    EXPECT_EQ("Transaction hasn't been initialized.",
              errorOf<OperationError>([&] { transaction.step(); }));
    EXPECT_FALSE(transaction.isFinished());
    // Still collecting: the transaction works afterwards.
    transaction.execute();
    EXPECT_EQ("ERROR PROTOCOL\nDeleting x: This file entry does not exist.\n",
              protocolText(transaction));
}

// A failed initialization is a state of its own: requests are refused as after a successful one,
// step() has its own message, and the transaction never counts as finished.
TEST(TransactionObjectTest, FailedInitializationRefusesEverythingAfter) {
    TempDir dir;
    const std::string missing = dir.file("missing.dat");
    Transaction transaction(missing, 6, false, false);
    transaction.deleteFile("queued before");
    try {
        transaction.initialize();
        // Fatal on purpose: it leaves the test, since everything below presumes that
        // initialization failed.
        FAIL() << "initialize on a missing archive";
    } catch (const KX::InvalidArchive& e) {
        EXPECT_EQ("Could not open archive file.", e.message);
    }
    // The queued delete leaves no record, because the archive it would be checked against was
    // never opened.
    EXPECT_TRUE(transaction.errorProtocol().empty());
    EXPECT_FALSE(transaction.isFinished());

    const std::string refused = "Transaction already initialized.";
    bool sourceGone = false;
    EXPECT_EQ(refused, errorOf<OperationError>([&] {
                  // The transaction takes ownership even when it refuses the request, so the
                  // caller must not delete the source after the exception.
                  transaction.addFile("a", new WatchedSource("abc", &sourceGone), true);
              }));
    EXPECT_TRUE(sourceGone);
    bool sinkGone = false;
    std::string target;
    EXPECT_EQ(refused, errorOf<OperationError>([&] {
                  transaction.extractFile("a", new WatchedSink(&target, &sinkGone));
              }));
    EXPECT_TRUE(sinkGone);
    EXPECT_EQ(refused, errorOf<OperationError>([&] { transaction.deleteFile("a"); }));
    EXPECT_EQ(refused, errorOf<OperationError>([&] { transaction.renameFile("a", "b"); }));
    // Tested before the text is converted.
    EXPECT_EQ(refused, errorOf<OperationError>([&] { transaction.setGUID("not a guid"); }));
    // A failed attempt uses up the only one; to try again, a new transaction is needed.
    EXPECT_EQ(refused, errorOf<OperationError>([&] { transaction.initialize(); }));
    EXPECT_EQ(refused, errorOf<OperationError>([&] { transaction.execute(); }));
    EXPECT_EQ("Transaction initialization failed.",
              errorOf<OperationError>([&] { transaction.step(); }));
    // Asked twice to show that the refusal itself changes nothing.
    EXPECT_EQ("Transaction initialization failed.",
              errorOf<OperationError>([&] { transaction.step(); }));
    // A loop that steps until isFinished() therefore ends here through the exception from step(),
    // not through its condition.
    EXPECT_FALSE(transaction.isFinished());
    EXPECT_TRUE(directoryNames(dir.path()).empty());
}

TEST(TransactionObjectTest, SetGuidRefusesBadTextAndTheLastValidOneCounts) {
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
    KX::createArchive(archive);
    // guidToString() takes 16 raw bytes, and its result is the text form that setGUID() accepts.
    const std::string first = KX::Internal::guidToString(std::string("0123456789abcdef", 16));
    const std::string second = KX::Internal::guidToString(std::string(16, '\x11'));

    Transaction transaction(archive, 6, false, false);
    EXPECT_EQ("Invalid GUID provided.",
              errorOf<OperationError>([&] { transaction.setGUID("1234"); }));
    // A valid GUID with one extra digit: trailing text is refused, not ignored.
    EXPECT_EQ("Invalid GUID provided.",
              errorOf<OperationError>([&] { transaction.setGUID(first + "0"); }));
    transaction.setGUID(first);
    // A refusal between two valid calls does not stop the later one from being accepted.
    EXPECT_EQ("Invalid GUID provided.", errorOf<OperationError>([&] { transaction.setGUID(""); }));
    transaction.setGUID(second);
    // A new GUID is a change in itself, so it is written even though no file was added, deleted or
    // renamed.
    transaction.execute();
    EXPECT_EQ("", protocolText(transaction));
    EXPECT_EQ(second, KX::getArchiveGUID(archive));
}

TEST(TransactionObjectTest, SecondInitializeChangesNothing) {
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
    KX::createArchive(archive);
    addFiles(archive, {{"a.txt", patternBytes(500)}});

    std::string out;
    Transaction transaction(archive, 6, false, false);
    transaction.extractFile("a.txt", new IO::StringSink(&out));
    // Produces one record during initialization. If the second initialize() processed the queue
    // again, the count below would be 2.
    transaction.deleteFile("nothing");
    transaction.initialize();
    const std::uint32_t max = transaction.progressMax();
    EXPECT_EQ("Transaction already initialized.",
              errorOf<OperationError>([&] { transaction.initialize(); }));
    // Adding the requests up a second time would have doubled this.
    EXPECT_EQ(max, transaction.progressMax());
    EXPECT_EQ(1u, transaction.errorProtocol().size());
    EXPECT_EQ(KX::Internal::Extract, transaction.currentOperationType());
    EXPECT_EQ("a.txt", transaction.currentFileName());
    // step() returns true when an operation ends, not when the transaction does. The loop is
    // enough here only because the extraction is the sole operation.
    while (!transaction.step()) {
    }
    EXPECT_TRUE(transaction.isFinished());
    EXPECT_EQ(patternBytes(500), out);
}

TEST(TransactionObjectTest, TransactionWithoutRequestsIsFinishedByInitialize) {
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
    KX::createArchive(archive);
    const std::string before = readFile(archive);

    // Even a rewriting transaction writes nothing when nothing changes.
    Transaction transaction(archive, 6, true, true);
    transaction.initialize();
    EXPECT_TRUE(transaction.isFinished());
    EXPECT_EQ(0u, transaction.progressMax());
    // Stepping a finished transaction is allowed and returns true each time.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(transaction.step());
    EXPECT_EQ("Transaction already initialized.",
              errorOf<OperationError>([&] { transaction.execute(); }));
    EXPECT_TRUE(transaction.errorProtocol().empty());
    EXPECT_EQ(before, readFile(archive));
    EXPECT_EQ(std::set<std::string>{"pack.dat"}, directoryNames(dir.path()));
}

TEST(TransactionObjectTest, FinishedTransactionKeepsItsCountsAndStepsDoNothing) {
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
    KX::createArchive(archive);
    Transaction transaction(archive, 6, false, false);
    std::string unused;
    transaction.addFile("a", new IO::StringSource(patternBytes(1000)), true);
    // Dropped during initialization, so it leaves a record but adds nothing to the maximum of
    // 1000.
    transaction.extractFile("missing", new IO::StringSink(&unused));
    transaction.execute();
    ASSERT_TRUE(transaction.isFinished());
    // Taken after the run, so the comparison at the end covers only the extra steps.
    const std::string afterRun = readFile(archive);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(transaction.step());
    // An add counts its 1000 source bytes, whatever size they are stored in.
    EXPECT_EQ(1000u, transaction.progress());
    EXPECT_EQ(1000u, transaction.progressMax());
    EXPECT_EQ(1u, transaction.errorProtocol().size());
    // With no operation left, the accessors answer as they do on a fresh transaction, while the
    // totals stay.
    EXPECT_EQ(KX::Internal::None, transaction.currentOperationType());
    EXPECT_EQ("", transaction.currentFileName());
    EXPECT_EQ(afterRun, readFile(archive));
}

TEST(TransactionObjectTest, CurrentOperationCountsOnlyOnceStarted) {
    TempDir dir;
    const std::string archive = dir.file("pack.dat");
    KX::createArchive(archive);
    // Stored as is, so that an extraction moves one 131072-byte block per step.
    const std::string big = patternBytes(300000);
    // Level 0 keeps the archived size equal to the data size, which makes the exact counts below
    // predictable.
    addFiles(archive, {{"big", big}, {"small", "tiny"}}, 0);

    std::string bigOut, smallOut;
    Transaction transaction(archive, 6, false, false);
    transaction.extractFile("big", new IO::StringSink(&bigOut));
    transaction.extractFile("small", new IO::StringSink(&smallOut));
    transaction.initialize();
    // The 300000 bytes of "big" plus the 4 of "small".
    EXPECT_EQ(300004u, transaction.progressMax());
    EXPECT_EQ(KX::Internal::Extract, transaction.currentOperationType());
    EXPECT_EQ("big", transaction.currentFileName());
    EXPECT_EQ(0u, transaction.currentOperationProgress());
    // The first extraction can already be named, but its own maximum stays 0 until a step starts
    // it.
    EXPECT_EQ(0u, transaction.currentOperationProgressMax());
    EXPECT_EQ(0u, transaction.progress());

    // False means that the operation is still under way: 131072 of 300000 bytes are done.
    EXPECT_FALSE(transaction.step());
    EXPECT_EQ(131072u, transaction.currentOperationProgress());
    EXPECT_EQ(300000u, transaction.currentOperationProgressMax());
    EXPECT_EQ(131072u, transaction.progress());
    EXPECT_FALSE(transaction.step());
    EXPECT_EQ(262144u, transaction.progress());
    // Two blocks made 262144 bytes; this step moves the remaining 37856 and ends the extraction.
    EXPECT_TRUE(transaction.step());

    // The next extraction is current but not started: only completed work counts.
    EXPECT_EQ("small", transaction.currentFileName());
    EXPECT_EQ(0u, transaction.currentOperationProgress());
    EXPECT_EQ(0u, transaction.currentOperationProgressMax());
    EXPECT_EQ(300000u, transaction.progress());
    // Four bytes fit into one block, so the same step starts and ends this extraction.
    EXPECT_TRUE(transaction.step());
    EXPECT_TRUE(transaction.isFinished());
    EXPECT_EQ(300004u, transaction.progress());
    EXPECT_EQ(big, bigOut);
    EXPECT_EQ("tiny", smallOut);
}

}  // namespace
