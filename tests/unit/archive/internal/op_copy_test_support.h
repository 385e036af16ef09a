#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "archive/internal/file_entry.h"
#include "archive/internal/op_file_head.h"
#include "unit/archive/internal/operation_test_support.h"
#include "unit/test_support.h"

// What the tests of the copy operation share; they run in two programs, one of which counts
// the copy's buffers.
namespace OperationTestSupport {

// A record with the given flags and every field its flags call for.
inline FileEntry entryNamed(const std::string& name, std::uint8_t flags = 0) {
    FileEntry entry;
    entry.name = name;
    entry.flags = flags;
    entry.dataSize = 4711;
    if (flags & KX::Internal::flagExtraString) entry.extraString = "note on " + name;
    if (flags & KX::Internal::flagExtraValue) entry.extraValue = 0xA1B2C3D4;
    if (flags & KX::Internal::flagExtraBlock) entry.extraBlock = std::string(16, '\x5A');
    return entry;
}

// A rewrite in progress: the old archive read-only, the new version behind its header.
class CopyTest : public ::testing::Test {
  protected:
    // Streams of an earlier round are closed first, so that nothing they still buffer
    // lands in the truncated file.
    void openRewrite() {
        archive = openStream(oldPath, std::ios::in);
        output = openStream(newPath, std::ios::out | std::ios::trunc);
        KX::Internal::OpFileHead head(&output, newGuid);
        runToEnd(head);
        newStart = static_cast<std::uint32_t>(output.tellp());
    }

    std::vector<FileEntry> makeOld(const std::vector<StoredEntry>& stored) {
        closeStreams();
        return writeArchive(oldPath, stored);
    }

    void closeStreams() {
        if (archive.is_open()) archive.close();
        if (output.is_open()) output.close();
    }

    std::string writtenAt(std::uint32_t offset, std::uint32_t size) {
        output.flush();
        return TestSupport::readFile(newPath).substr(offset, size);
    }

    TestSupport::TempDir dir;
    std::string oldPath = dir.file("pack.dat");
    std::string newPath = dir.file("pack.tmp");
    std::string newGuid = std::string("fedcba9876543210", 16);
    std::fstream archive;
    std::fstream output;
    std::uint32_t newStart = 0;
    std::vector<FileEntry> newEntries;
};

}  // namespace OperationTestSupport
