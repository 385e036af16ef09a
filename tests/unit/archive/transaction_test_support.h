#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "archive/create_archive.h"
#include "archive/file_list.h"
#include "archive/transaction.h"
#include "io/string_sink.h"
#include "io/string_source.h"
#include "unit/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

// What the transaction tests share: filling and reading archives through transactions,
// tracing the operations a transaction runs, and files that cannot be written.
namespace TransactionTestSupport {

struct NamedBytes {
    std::string name;
    std::string bytes;
};

inline std::string protocolText(const KX::Transaction& transaction) {
    std::ostringstream out;
    out << transaction.errorProtocol();
    return out.str();
}

// The error protocol's records, each as "type|name|message".
inline std::vector<std::string> protocolRecords(const KX::Transaction& transaction) {
    std::vector<std::string> records;
    for (const KX::ErrorProtocolEntry& entry : transaction.errorProtocol()) {
        records.push_back(std::to_string(entry.type) + "|" + entry.fileName + "|" + entry.message);
    }
    return records;
}

// Adds the files in one transaction that updates in place; any protocol record fails the test.
inline void addFiles(const std::string& archive, const std::vector<NamedBytes>& files,
                     std::int32_t level = 6) {
    KX::Transaction transaction(archive, level, false, false);
    for (const NamedBytes& file : files) {
        transaction.addFile(file.name, new IO::StringSource(file.bytes), true);
    }
    transaction.execute();
    EXPECT_EQ("", protocolText(transaction));
}

// What an extraction of name delivers, in a transaction of its own.
inline std::string extract(const std::string& archive, const std::string& name) {
    std::string bytes;
    KX::Transaction transaction(archive, 6, false, false);
    transaction.extractFile(name, new IO::StringSink(&bytes));
    transaction.execute();
    EXPECT_EQ("", protocolText(transaction));
    return bytes;
}

inline std::vector<std::string> storedNames(const std::string& archive) {
    std::vector<std::string> names;
    for (const KX::FileListEntry& entry : KX::getArchiveFileList(archive)) {
        names.push_back(entry.fileName);
    }
    return names;
}

// Initializes the transaction and steps it to its end. Returns the operations it ran, front
// first, each as "type:name"; an operation counts when the step that ended it returns true.
inline std::vector<std::string> runTraced(KX::Transaction& transaction) {
    transaction.initialize();
    std::vector<std::string> operations;
    for (int steps = 0; !transaction.isFinished(); ++steps) {
        if (steps == 100000) {
            ADD_FAILURE() << "the transaction does not finish";
            break;
        }
        const std::string current = std::to_string(transaction.currentOperationType()) + ":" +
                                    transaction.currentFileName();
        if (transaction.step()) operations.push_back(current);
    }
    return operations;
}

inline std::set<std::string> directoryNames(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

// The temporary names a process draws, in order: eight characters each, from the fixed
// default seed of a 32-bit Mersenne Twister.
inline std::vector<std::string> tempNameSequence(std::size_t count) {
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::mt19937 generator;
    std::vector<std::string> names;
    for (std::size_t n = 0; n < count; ++n) {
        std::uniform_int_distribution<int> index(0, 35);
        std::string name;
        for (int i = 0; i < 8; ++i) name.push_back(alphabet[index(generator)]);
        names.push_back(name);
    }
    return names;
}

// An archive holding "a", for the tests of a rewrite's commit.
class CommitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KX::createArchive(archive);
        addFiles(archive, {{"a", "old a"}});
    }

    // A rewrite that adds one file; returns its error protocol as text.
    std::string rewriteAdding(const std::string& name, bool keepOldVersion) {
        KX::Transaction transaction(archive, 6, true, keepOldVersion);
        transaction.addFile(name, new IO::StringSource("new " + name), true);
        transaction.execute();
        return protocolText(transaction);
    }

    TestSupport::TempDir dir;
    const std::string archive = dir.file("pack.dat");
};

// Makes a file unwritable for this process until destroyed: read-only, and also immutable for
// root where the file system allows it; on Windows also held open for reading only. ok() is false
// when that was not possible here.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(std::string path) : path(std::move(path)) {
        namespace fs = std::filesystem;
        fs::permissions(this->path,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifdef _WIN32
        // A handle that lets others only read, as a host that has the archive open would.
        lock = ::CreateFileA(this->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        if (::geteuid() == 0) immutable = setImmutable(true);
#endif
        std::ofstream probe(this->path, std::ios::binary | std::ios::app);
        writable = probe.is_open();
    }
    ~ReadOnlyFile() {
#ifdef _WIN32
        if (lock != INVALID_HANDLE_VALUE) ::CloseHandle(lock);
#else
        if (immutable) setImmutable(false);
#endif
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool ok() const {
        return !writable;
    }

  private:
#ifndef _WIN32
    bool setImmutable(bool on) {
        const int file = ::open(path.c_str(), O_RDONLY);
        if (file < 0) return false;
        int flags = 0;
        bool done = ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(file);
        return done;
    }
    bool immutable = false;
#else
    HANDLE lock = INVALID_HANDLE_VALUE;
#endif
    std::string path;
    bool writable = true;
};

}  // namespace TransactionTestSupport
