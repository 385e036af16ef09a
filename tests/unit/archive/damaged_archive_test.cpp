// Damaged and hostile archive files: whatever their bytes, reading the GUID, listing,
// extracting, adding in place and rewriting may fail, but never crash, hang, take steps
// without end or allocate out of all proportion; a failed rewrite leaves the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "archive/archive_guid.h"
#include "archive/create_archive.h"
#include "archive/exception.h"
#include "archive/file_list.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/file_entry.h"
#include "archive/internal/file_index.h"
#include "archive/transaction.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "unit/test_support.h"
#include "unit/zlib_bytes.h"

namespace {

// The largest single allocation asked for while tracking is on. Being global, the
// replacement has a test program of its own.
std::atomic<bool> trackAllocations{false};
std::atomic<std::size_t> largestAllocation{0};

}  // namespace

// Called by every form of new (replaced_allocation.cpp).
void* testAllocate(std::size_t size) noexcept {
    if (trackAllocations.load(std::memory_order_relaxed)) {
        std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    return std::malloc(size == 0 ? 1 : size);
}

namespace {

using KX::Transaction;
using KX::Internal::FileEntry;
using TestSupport::le32;
using TestSupport::patternBytes;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::trailerOf;
using TestSupport::writeFile;

// Every file here is far smaller than this, and the inflated data each one holds too (the
// hand-made headers aside, which need only their 24 bytes); reading one takes 128 KiB
// buffers and small multiples of the file, nothing near this size at once.
constexpr std::size_t allocationLimit = 1u << 20;
constexpr int maxSteps = 100000;
// A host may try a failed step again; a step that keeps failing is given up after this.
constexpr int maxFailedSteps = 3;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

struct Seed {
    std::string name;
    std::string bytes;
    // The archive up to its index stream, the inflated index and the records.
    std::string beforeIndex;
    std::string index;
    std::vector<FileEntry> entries;
};

void addAll(const std::string& archive, std::int32_t level,
            const std::vector<std::pair<std::string, std::string>>& files) {
    Transaction transaction(archive, level, false, false);
    for (const auto& file : files) {
        transaction.addFile(file.first, new IO::StringSource(file.second), true);
    }
    transaction.execute();
    ASSERT_TRUE(transaction.errorProtocol().empty());
}

// Valid archives made by the library: empty; small files and one larger than a block,
// deflated; stored at level 0; files that open with packed-file headers, plain and deflated.
std::vector<Seed> makeSeeds() {
    TempDir dir;
    std::vector<Seed> seeds;
    const auto make = [&](const std::string& name, std::int32_t level,
                          const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string path = dir.file(name);
        KX::createArchive(path);
        if (!files.empty()) addAll(path, level, files);
        // The same bytes on every run: the random GUID and the index's write time replaced.
        const std::string made = readFile(path);
        const std::size_t headerLength = TestSupport::inflateFirstStream(made).streamLength;
        const std::size_t indexStart = made.size() - trailerOf(made);
        const std::string header = KX::Internal::makeArchiveHeader(std::string(16, '\x5A'));
        Seed seed;
        seed.name = name;
        seed.entries = KX::Internal::readFileIndex(path, false);
        for (FileEntry& entry : seed.entries) {
            entry.offset = static_cast<std::uint32_t>(entry.offset - headerLength + header.size());
        }
        seed.index = TestSupport::inflateBytes(KX::Internal::serializeFileIndex(seed.entries));
        seed.index.replace(0, 8, 8, '\0');
        seed.beforeIndex = header + made.substr(headerLength, indexStart - headerLength);
        const std::string index = TestSupport::deflateBytes(seed.index);
        seed.bytes = seed.beforeIndex + index + le32(static_cast<std::uint32_t>(index.size() + 4));
        seeds.push_back(seed);
    };
    const std::string value = le32(0xDEADBEEF);
    make("empty", 6, {});
    make("deflated", 6,
         {{"a.txt", "first small file"},
          {"Dir\\b.bin", patternBytes(3000, 2)},
          {"empty", ""},
          {"big", patternBytes(140000, 3)}});
    make("stored", 0, {{"s1", "stored one"}, {"s2", patternBytes(2000, 4)}, {"s0", ""}});
    make("packed", 6,
         {{"plain", "\xFF\xA1\xD0\x10" + value + "behind a plain header"},
          {"fields", std::string("\xFF\xA1\xD0\x28\x05hello", 10) + std::string(16, 'B') + "x"},
          {"deflatedForm", TestSupport::deflateBytes("\xFF\xA1\xD0\x11" + value) +
                               TestSupport::deflateBytes(patternBytes(5000, 5))}});
    return seeds;
}

const std::vector<Seed>& seeds() {
    static const std::vector<Seed> all = makeSeeds();
    return all;
}

enum class RunResult { InitializeFailed, StepsFailed, Finished };

// Steps the transaction from initialize() to its end, reading what a host shows on the way.
// Fails the test when it takes too many steps.
RunResult runToEnd(Transaction& transaction) {
    try {
        transaction.initialize();
    } catch (...) {
        return RunResult::InitializeFailed;
    }
    RunResult result = RunResult::Finished;
    int failed = 0;
    for (int steps = 0; !transaction.isFinished(); ++steps) {
        if (steps == maxSteps) {
            ADD_FAILURE() << "the transaction does not finish";
            result = RunResult::StepsFailed;
            break;
        }
        std::ostringstream shown;
        shown << transaction.progress() << transaction.progressMax()
              << transaction.currentOperationProgress() << transaction.currentOperationProgressMax()
              << transaction.currentOperationType() << transaction.currentFileName();
        try {
            transaction.step();
            failed = 0;
        } catch (...) {
            if (++failed == maxFailedSteps) {
                result = RunResult::StepsFailed;
                break;
            }
        }
    }
    std::ostringstream protocol;
    protocol << transaction.errorProtocol();
    return result;
}

// What the engine promises about a readable archive: a GUID, and a list on demand.
struct Readable {
    std::string guid;
    KX::FileList list;
};

// The GUID and the list, or nothing when either is refused; anything else thrown than the
// documented KX::InvalidArchive fails the test.
bool readArchive(const std::string& path, Readable& out) {
    bool ok = true;
    try {
        out.guid = KX::getArchiveGUID(path);
    } catch (const KX::InvalidArchive&) {
        ok = false;
    } catch (...) {
        ADD_FAILURE() << "getArchiveGUID threw something else than KX::InvalidArchive";
        ok = false;
    }
    try {
        out.list = KX::getArchiveFileList(path);
    } catch (const KX::InvalidArchive&) {
        ok = false;
    } catch (...) {
        ADD_FAILURE() << "getArchiveFileList threw something else than KX::InvalidArchive";
        ok = false;
    }
    return ok;
}

void extractAll(const std::string& path, const KX::FileList& list) {
    std::vector<std::string> texts(list.size());
    Transaction transaction(path, 6, false, false);
    for (std::size_t i = 0; i < list.size(); ++i) {
        transaction.extractFile(list[i].fileName, new IO::StringSink(&texts[i]));
    }
    runToEnd(transaction);
}

std::string extractOne(const std::string& path, const std::string& name) {
    std::string text;
    Transaction transaction(path, 6, false, false);
    transaction.extractFile(name, new IO::StringSink(&text));
    EXPECT_EQ(RunResult::Finished, runToEnd(transaction));
    EXPECT_TRUE(transaction.errorProtocol().empty());
    return text;
}

const std::string addedName = "zz added";
const std::string addedBytes = patternBytes(700, 9);

// The records of a list other than the added file, in an order that does not depend on how
// records of equal names were sorted.
std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> othersOf(
    const KX::FileList& list, std::size_t from = 0) {
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> records;
    for (std::size_t i = from; i < list.size(); ++i) {
        if (list[i].fileName == addedName) continue;
        records.emplace_back(list[i].fileName, list[i].originalSize, list[i].archivedSize);
    }
    std::sort(records.begin(), records.end());
    return records;
}

// An add into the archive in place. Refused at initialize(), it has not touched the file;
// run through without a problem, the archive holds the new file beside the old ones.
void addInPlace(const std::string& path, const std::string& oldBytes, const Readable& before) {
    Transaction transaction(path, 6, false, false);
    transaction.addFile(addedName, new IO::StringSource(addedBytes), true);
    const RunResult result = runToEnd(transaction);
    if (result == RunResult::InitializeFailed) {
        EXPECT_TRUE(readFile(path) == oldBytes) << "a refused add changed the archive";
        return;
    }
    if (result != RunResult::Finished || !transaction.errorProtocol().empty()) return;
    Readable after;
    ASSERT_TRUE(readArchive(path, after)) << "a finished add left an unreadable archive";
    EXPECT_EQ(before.guid, after.guid);
    EXPECT_EQ(before.list.size() + 1, after.list.size());
    EXPECT_EQ(othersOf(before.list), othersOf(after.list));
    EXPECT_EQ(addedBytes, extractOne(path, addedName));
}

// A rewrite that deletes the first name and adds one. It replaces the archive only by a
// complete new version: unfinished, the old bytes are untouched; finished, every other old
// record is in the new version, whatever went wrong with the add.
void rewrite(const std::string& path, const std::string& oldBytes, const Readable& before) {
    Transaction transaction(path, 6, true, false);
    if (!before.list.empty()) transaction.deleteFile(before.list.front().fileName);
    transaction.addFile(addedName, new IO::StringSource(addedBytes), true);
    const bool finished = runToEnd(transaction) == RunResult::Finished;
    const std::string nowBytes = readFile(path);
    if (!finished) {
        EXPECT_TRUE(nowBytes == oldBytes) << "an unfinished rewrite changed the archive";
        return;
    }
    if (nowBytes == oldBytes) return;
    Readable after;
    ASSERT_TRUE(readArchive(path, after)) << "a rewrite committed an unreadable version";
    EXPECT_EQ(before.guid, after.guid);
    EXPECT_EQ(othersOf(before.list, 1), othersOf(after.list));
    if (transaction.errorProtocol().empty()) {
        EXPECT_EQ(addedBytes, extractOne(path, addedName));
    }
}

class DamagedArchive : public ::testing::Test {
  protected:
    // Runs everything on one mutant in a directory of its own. Adds and rewrites run on
    // copies, each on the mutant as it was written.
    void exercise(const std::string& bytes, const std::string& what, bool modify) {
        SCOPED_TRACE(what + (bytes.size() <= 2048 ? " bytes " + hex(bytes) : std::string()));
        const std::filesystem::path work = dir.path() / "m";
        std::filesystem::create_directory(work);
        const std::string path = (work / "pack.kx").string();
        writeFile(path, bytes);

        largestAllocation = 0;
        trackAllocations = true;
        Readable before;
        readArchive(path, before);
        extractAll(path, before.list);
        if (modify) {
            const std::string copy = (work / "inplace.kx").string();
            writeFile(copy, bytes);
            addInPlace(copy, bytes, before);
            rewrite(path, bytes, before);
        }
        trackAllocations = false;
        EXPECT_LE(largestAllocation.load(), allocationLimit) << "a single allocation this large";
        std::filesystem::remove_all(work);
    }

    TempDir dir;
    std::mt19937 random{20240517u};
};

// Trailers of boundary values, on every seed: each must be refused or read as some archive.
TEST_F(DamagedArchive, TrailerBoundaryValues) {
    for (const Seed& seed : seeds()) {
        const auto size = static_cast<std::uint32_t>(seed.bytes.size());
        const std::uint32_t index = trailerOf(seed.bytes);
        for (std::uint32_t trailer : {0u, 1u, 4u, 5u, index - 1, index + 1, size - 1, size,
                                      size + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            std::string bytes = seed.bytes;
            bytes.replace(bytes.size() - 4, 4, le32(trailer));
            exercise(bytes, seed.name + " trailer " + std::to_string(trailer), true);
        }
    }
}

// Bytes flipped, zeroed, cut, appended and duplicated anywhere, most often where the header
// and the index are.
TEST_F(DamagedArchive, ByteLevelMutants) {
    for (int n = 0; n < 1000; ++n) {
        const Seed& seed = seeds()[n % seeds().size()];
        std::string bytes = seed.bytes;
        const std::size_t indexStart = seed.beforeIndex.size();
        // A position in the header, in the index and trailer, or anywhere.
        const auto position = [&] {
            switch (random() % 3) {
                case 0:
                    return static_cast<std::size_t>(random() %
                                                    std::min<std::size_t>(48, bytes.size()));
                case 1:
                    return indexStart + random() % (bytes.size() - indexStart);
                default:
                    return static_cast<std::size_t>(random() % bytes.size());
            }
        };
        std::ostringstream what;
        what << seed.name << " #" << n;
        switch (random() % 7) {
            case 0: {
                const int count = 1 + random() % 8;
                what << " flip";
                for (int i = 0; i < count; ++i) {
                    const std::size_t at = position();
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 + random() % 255));
                    what << " " << at;
                }
                break;
            }
            case 1: {
                const std::uint32_t trailer = random() % (2 * bytes.size());
                what << " trailer " << trailer;
                bytes.replace(bytes.size() - 4, 4, le32(trailer));
                break;
            }
            case 2: {
                const std::size_t at = random() % bytes.size();
                what << " cut at " << at;
                bytes.resize(at);
                break;
            }
            case 3: {
                // Garbage behind the trailer, or garbage fill before a trailer that counts it.
                std::string garbage(1 + random() % 300, '\0');
                for (char& c : garbage) c = static_cast<char>(random());
                if (random() % 2) {
                    what << " append " << garbage.size();
                    bytes += garbage;
                } else {
                    what << " fill " << garbage.size();
                    const std::uint32_t trailer = trailerOf(bytes);
                    bytes.resize(bytes.size() - 4);
                    bytes += garbage + le32(trailer + static_cast<std::uint32_t>(garbage.size()));
                }
                break;
            }
            case 4: {
                const std::size_t at = position();
                const std::size_t length =
                    std::min<std::size_t>(1 + random() % 64, bytes.size() - at);
                what << " zero " << at << "+" << length;
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), length, '\0');
                break;
            }
            case 5: {
                const std::size_t from = position();
                const std::size_t to = position();
                const std::size_t length = std::min<std::size_t>(
                    1 + random() % 200, std::min(bytes.size() - from, bytes.size() - to));
                what << " copy " << from << "+" << length << " over " << to;
                bytes.replace(to, length, bytes.substr(from, length));
                break;
            }
            default: {
                const std::size_t from = position();
                const std::size_t to = position();
                const std::size_t length =
                    std::min<std::size_t>(1 + random() % 200, bytes.size() - from);
                what << " insert " << from << "+" << length << " at " << to;
                bytes.insert(to, bytes.substr(from, length));
                break;
            }
        }
        exercise(bytes, what.str(), n % 2 == 0);
    }
}

// Indexes that pass zlib's checksum: records with offsets, sizes, flags and names of
// damaged values, and inflated index bytes flipped, cut or extended.
TEST_F(DamagedArchive, IndexLevelMutants) {
    for (int n = 0; n < 800; ++n) {
        const Seed& seed = seeds()[n % seeds().size()];
        const auto size = static_cast<std::uint32_t>(seed.bytes.size());
        const auto indexStart = static_cast<std::uint32_t>(seed.beforeIndex.size());
        const auto boundary = [&]() -> std::uint32_t {
            const std::uint32_t values[] = {0,
                                            1,
                                            indexStart - 1,
                                            indexStart,
                                            size - 1,
                                            size,
                                            size + 1,
                                            0x7FFFFFFF,
                                            0x80000000,
                                            0xFFFFFFFF,
                                            static_cast<std::uint32_t>(random())};
            return values[random() % (sizeof values / sizeof values[0])];
        };
        std::ostringstream what;
        what << seed.name << " #" << n;
        std::string index;
        if (n % 3 != 2) {
            std::vector<FileEntry> entries = seed.entries;
            const int count = 1 + random() % 3;
            for (int i = 0; i < count; ++i) {
                if (entries.empty() || random() % 6 == 0) {
                    FileEntry entry;
                    entry.name = "new" + std::to_string(i);
                    entry.flags = static_cast<std::uint8_t>(random());
                    entry.offset = boundary();
                    entry.archivedSize = boundary();
                    entry.dataSize = boundary();
                    what << " new record";
                    entries.push_back(entry);
                    continue;
                }
                FileEntry& entry = entries[random() % entries.size()];
                switch (random() % 7) {
                    case 0:
                        entry.offset = boundary();
                        what << " offset " << entry.offset;
                        break;
                    case 1:
                        entry.archivedSize = boundary();
                        what << " archivedSize " << entry.archivedSize;
                        break;
                    case 2:
                        entry.dataSize = boundary();
                        what << " dataSize " << entry.dataSize;
                        break;
                    case 3:
                        entry.flags = static_cast<std::uint8_t>(random());
                        what << " flags " << int(entry.flags);
                        break;
                    case 4: {
                        // The same name twice, or two records of one name in other cases.
                        FileEntry twin = entry;
                        if (random() % 2) {
                            for (char& c : twin.name) c = static_cast<char>(std::toupper(c));
                        }
                        what << " duplicate " << twin.name;
                        entries.push_back(twin);
                        break;
                    }
                    case 5:
                        entry.offset = entries[random() % entries.size()].offset;
                        entry.archivedSize = seed.entries.empty() ? 0 : size;
                        what << " overlapping";
                        break;
                    default:
                        entry.name = random() % 2 ? "" : std::string(255, 'n');
                        what << " name of " << entry.name.size();
                        break;
                }
            }
            index = KX::Internal::serializeFileIndex(entries);
        } else {
            std::string raw = seed.index;
            switch (random() % 3) {
                case 0: {
                    const int count = 1 + random() % 4;
                    what << " inflated flip";
                    for (int i = 0; i < count; ++i) {
                        const std::size_t at = random() % raw.size();
                        raw[at] = static_cast<char>(random());
                        what << " " << at;
                    }
                    break;
                }
                case 1:
                    raw.resize(random() % raw.size());
                    what << " inflated cut at " << raw.size();
                    break;
                default: {
                    std::string garbage(1 + random() % 40, '\0');
                    for (char& c : garbage) c = static_cast<char>(random());
                    raw += garbage;
                    what << " inflated append " << garbage.size();
                    break;
                }
            }
            index = TestSupport::deflateBytes(raw);
        }
        exercise(seed.beforeIndex + index + le32(static_cast<std::uint32_t>(index.size() + 4)),
                 what.str(), true);
    }
}

// Archives put together by hand to look valid to a reader.
TEST_F(DamagedArchive, HandMadeArchives) {
    struct Case {
        std::string what;
        std::string bytes;
    };
    std::vector<Case> cases = {
        // An empty index that claims 65535 records.
        {"record count without records",
         TestSupport::fromHex(
             "789cfbbff082a177040353141a000078b208e7789c63608080ffff01030701ff11000000")},
        // A header stream of one stored block whose GUID bytes hold an empty index stream,
        // and a trailer that points there: the index lies inside the header.
        {"index inside the header",
         TestSupport::fromHex(
             "7801011800e7ffffa1d0314b580002789c6360800100000a000100000000006a3105aa18000000")},
    };
    // Header streams that inflate beyond the fixed length of a header, up to a thousand
    // times their own size.
    const Seed& empty = seeds().front();
    const std::string header = TestSupport::inflateFirstStream(empty.bytes).data;
    for (std::size_t extra : {std::size_t{1}, std::size_t{200000}, std::size_t{8} << 20}) {
        cases.push_back({"header with " + std::to_string(extra) + " bytes more",
                         TestSupport::deflateBytes(header + std::string(extra, '\0')) +
                             empty.bytes.substr(empty.beforeIndex.size())});
    }
    for (const Case& c : cases) exercise(c.bytes, c.what, true);
}

}  // namespace
