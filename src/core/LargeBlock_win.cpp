#include "core/LargeBlock.h"

#include <windows.h>

#include <cstdlib>
#include <new>

namespace ostrel {

// Below a huge page from the heap, from there on committed pages of their own,
// which are zero. Large pages would need a privilege the program does not ask for.
void* LargeBlock::allocate(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* data = bytes < kHugePage
                     ? std::calloc(1, bytes)
                     : VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!data) throw std::bad_alloc();
    return data;
}

void LargeBlock::deallocate(void* data, size_t bytes) noexcept {
    if (!data) return;
    if (bytes < kHugePage)
        std::free(data);
    else
        VirtualFree(data, 0, MEM_RELEASE);
}

}  // namespace ostrel
