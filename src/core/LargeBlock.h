#pragma once
// Zeroed memory for a large buffer that serves one job (an export's string
// table, staged rows or cells). On Linux it lies in transparent huge pages
// where the system has them: one page fault per 2 MB instead of 512, each of
// which costs more than zeroing its page, and fewer address-translation misses.
// Threading: one owner at a time; any thread.

#include <cstddef>
#include <vector>

namespace ostrel {

class LargeBlock {
public:
    static constexpr size_t kHugePage = size_t{2} << 20;

    // `bytes` of zeroes (nullptr for none); throws std::bad_alloc when the
    // system has none. Give them back with the same size.
    static void* allocate(size_t bytes);
    static void deallocate(void* data, size_t bytes) noexcept;

    LargeBlock() = default;
    explicit LargeBlock(size_t bytes) : data_(allocate(bytes)), size_(bytes) {}
    ~LargeBlock() { deallocate(data_, size_); }
    LargeBlock(LargeBlock&& other) noexcept;
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;

    template <class T>
    T* as() const {
        return static_cast<T*>(data_);
    }
    size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

// The allocator of a vector that may grow large.
template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(LargeBlock::allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { LargeBlock::deallocate(p, n * sizeof(T)); }
    friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
    friend bool operator!=(const LargeAllocator&, const LargeAllocator&) { return false; }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace ostrel
