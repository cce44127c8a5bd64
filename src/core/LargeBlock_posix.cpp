#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/LargeBlock.h"

namespace ostrel {

LargeBlock::LargeBlock(size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    if (bytes < kHugePage) {
        data_ = std::calloc(1, bytes);
        if (!data_) throw std::bad_alloc();
        return;
    }
    // Huge pages need 2 MB alignment: map one more, then give back the ends.
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<char*>(raw);
    const size_t lead = (kHugePage - reinterpret_cast<uintptr_t>(raw) % kHugePage) % kHugePage;
    if (lead) munmap(base, lead);
    munmap(base + lead + rounded, kHugePage - lead);
    data_ = base + lead;
    mapped_ = rounded;
#ifdef MADV_HUGEPAGE
    // A hint: where the system has no huge page to give, the block has small ones.
    madvise(data_, rounded, MADV_HUGEPAGE);
#endif
}

void LargeBlock::release() noexcept {
    if (!data_) return;
    if (mapped_)
        munmap(data_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
}

}  // namespace ostrel
