// The copy operation holds its 128 KiB buffer only while it copies: a rewrite queues one copy
// per entry. The program replaces the global array new and delete to count the live blocks;
// being global, the replacement has a test program of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "archive/internal/file_entry.h"
#include "archive/internal/op_copy.h"
#include "unit/archive/internal/op_copy_test_support.h"
#include "unit/test_support.h"

namespace {

constexpr std::uint32_t blockSize = 131072;

// Array allocations of exactly one block that are alive: in these tests only a copy's
// buffer is made that way. Fixed slots, since counting must not allocate.
void* liveBlocks[64] = {};
int liveBlockCount = 0;

}  // namespace

void* operator new[](std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    if (size == blockSize) {
        for (void*& slot : liveBlocks) {
            if (slot == nullptr) {
                slot = memory;
                ++liveBlockCount;
                break;
            }
        }
    }
    return memory;
}

void operator delete[](void* memory) noexcept {
    if (memory == nullptr) return;
    for (void*& slot : liveBlocks) {
        if (slot == memory) {
            slot = nullptr;
            --liveBlockCount;
            break;
        }
    }
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    operator delete[](memory);
}

namespace {

using KX::Internal::FileEntry;
using KX::Internal::OpCopy;
using OperationTestSupport::CopyTest;
using OperationTestSupport::entryNamed;
using TestSupport::patternBytes;

TEST_F(CopyTest, HoldsItsBufferOnlyWhileCopying) {
    const std::vector<FileEntry> old =
        makeOld({{entryNamed("big"), patternBytes(2 * blockSize + 1, 7)}});
    openRewrite();
    const int before = liveBlockCount;

    std::vector<std::unique_ptr<OpCopy>> queued;
    for (int i = 0; i < 50; ++i) {
        queued.push_back(std::make_unique<OpCopy>(&archive, &output, old[0], &newEntries));
    }
    EXPECT_EQ(liveBlockCount, before);

    OpCopy& first = *queued.front();
    first.start();
    EXPECT_FALSE(first.advance());
    EXPECT_EQ(liveBlockCount, before + 1);
    EXPECT_FALSE(first.advance());
    EXPECT_TRUE(first.advance());
    EXPECT_EQ(liveBlockCount, before);
}

}  // namespace
