#pragma once
// Zeroed memory for a large buffer that serves one job (an export's string
// table or staged rows). On Linux it lies in transparent huge pages where the
// system has them: one page fault per 2 MB instead of 512, each of which costs
// more than zeroing its page, and fewer address-translation misses.
// Threading: one owner at a time; any thread.

#include <cstddef>

namespace ostrel {

class LargeBlock {
public:
    static constexpr size_t kHugePage = size_t{2} << 20;

    LargeBlock() = default;
    // `bytes` of zeroes; throws std::bad_alloc when the system has none.
    explicit LargeBlock(size_t bytes);
    ~LargeBlock();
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
    void release() noexcept;

    void* data_ = nullptr;
    size_t size_ = 0;    // as asked for
    size_t mapped_ = 0;  // as mapped by the system; 0 when from the heap
};

}  // namespace ostrel
