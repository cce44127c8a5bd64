#include "core/LargeBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace ostrel {

namespace {

size_t mappedSize(size_t bytes) {
    return (bytes + LargeBlock::kHugePage - 1) & ~(LargeBlock::kHugePage - 1);
}

}  // namespace

// Below a huge page from the heap, from there on mapped on its own.
void* LargeBlock::allocate(size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes < kHugePage) {
        void* data = std::calloc(1, bytes);
        if (!data) throw std::bad_alloc();
        return data;
    }
    // Huge pages need 2 MB alignment: map one more, then give back the ends.
    const size_t rounded = mappedSize(bytes);
    void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<char*>(raw);
    const size_t lead = (kHugePage - reinterpret_cast<uintptr_t>(raw) % kHugePage) % kHugePage;
    if (lead) munmap(base, lead);
    munmap(base + lead + rounded, kHugePage - lead);
#ifdef MADV_HUGEPAGE
    // A hint: where the system has no huge page to give, the block has small ones.
    madvise(base + lead, rounded, MADV_HUGEPAGE);
#endif
    return base + lead;
}

void LargeBlock::deallocate(void* data, size_t bytes) noexcept {
    if (!data) return;
    if (bytes < kHugePage)
        std::free(data);
    else
        munmap(data, mappedSize(bytes));
}

}  // namespace ostrel
