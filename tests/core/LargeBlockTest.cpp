// Large zeroed blocks: every byte there, zero and writable, whatever the size,
// and owned by one block at a time.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "core/LargeBlock.h"

using ostrel::LargeBlock;

namespace {

// Whether all `size` bytes read zero; then writes a pattern over them.
bool zeroThenWrite(const LargeBlock& block) {
    auto* p = block.as<unsigned char>();
    for (size_t i = 0; i < block.size(); ++i)
        if (p[i] != 0) return false;
    for (size_t i = 0; i < block.size(); ++i) p[i] = static_cast<unsigned char>(i * 7);
    return true;
}

}  // namespace

TEST(LargeBlock, EverySizeIsZeroedAndWritable) {
    constexpr size_t kHuge = LargeBlock::kHugePage;
    for (size_t size : {size_t{1}, size_t{4096}, kHuge - 1, kHuge, kHuge + 1, 3 * kHuge + 12345}) {
        // Twice: the second block may reuse what the first gave back.
        for (int round = 0; round < 2; ++round) {
            LargeBlock block(size);
            ASSERT_NE(block.as<void>(), nullptr) << size;
            EXPECT_EQ(block.size(), size);
            EXPECT_TRUE(zeroThenWrite(block)) << size << " bytes, round " << round;
#ifndef _WIN32
            if (size >= kHuge) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(block.as<void>()) % kHuge, 0u)
                    << "a block of huge pages starts on one";
            }
#endif
        }
    }
    LargeBlock none(0);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.as<void>(), nullptr);
}

TEST(LargeBlock, MovingHandsTheBytesOverOnce) {
    LargeBlock a(LargeBlock::kHugePage + 100);
    a.as<unsigned char>()[LargeBlock::kHugePage + 99] = 42;
    void* bytes = a.as<void>();
    LargeBlock b(std::move(a));
    EXPECT_EQ(b.as<void>(), bytes);
    EXPECT_EQ(a.as<void>(), nullptr);  // the moved-from block owns nothing
    EXPECT_EQ(a.size(), 0u);
    LargeBlock c(10);
    c = std::move(b);  // c's own bytes go back
    EXPECT_EQ(c.as<unsigned char>()[LargeBlock::kHugePage + 99], 42);
    c = LargeBlock();
    EXPECT_EQ(c.as<void>(), nullptr);
}

TEST(LargeBlock, AVectorGrowsFromTheHeapIntoHugePagesAndBack) {
    ostrel::LargeVector<uint32_t> v;
    // From a few bytes across the huge-page size to 12 MB, and down again.
    for (uint32_t i = 0; i < (3u << 20); ++i) v.push_back(i * 2654435761u);
    bool same = true;
    for (uint32_t i = 0; i < v.size(); ++i) same = same && v[i] == i * 2654435761u;
    EXPECT_TRUE(same);
    v.resize(1000);
    v.shrink_to_fit();
    EXPECT_EQ(v[999], 999u * 2654435761u);
    ostrel::LargeVector<uint32_t> copy = v;
    EXPECT_TRUE(copy == v);
}
