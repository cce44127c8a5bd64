#include <windows.h>

#include <new>

#include "core/LargeBlock.h"

namespace ostrel {

// Committed pages are zero. Large pages would need a privilege the program
// does not ask for.
LargeBlock::LargeBlock(size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    data_ = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!data_) throw std::bad_alloc();
    mapped_ = bytes;
}

void LargeBlock::release() noexcept {
    if (!data_) return;
    VirtualFree(data_, 0, MEM_RELEASE);
    data_ = nullptr;
}

}  // namespace ostrel
