#include "common/grid/bigvector.h"

#include <cstdint>
#include <map>
#include <mutex>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace jov::grid {

namespace {

std::size_t rounded(std::size_t bytes) {
    return (bytes + kBigBlock - 1) / kBigBlock * kBigBlock;
}

#ifdef __linux__

constexpr bool kCanCut = true;

void* mapBlock(std::size_t size) {
    // Mapped with one huge page to spare, then trimmed to a 2 MB boundary.
    void* m =
        mmap(nullptr, size + kBigBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t aligned = (base + kBigBlock - 1) & ~(std::uintptr_t(kBigBlock) - 1);
    if (aligned > base)
        munmap(m, aligned - base);
    munmap(reinterpret_cast<void*>(aligned + size), base + kBigBlock - aligned);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void unmapBlock(void* p, std::size_t size) {
    munmap(p, size);
}

#else

constexpr bool kCanCut = false;

void* mapBlock(std::size_t size) {
    return ::operator new(size);
}

void unmapBlock(void* p, std::size_t) {
    ::operator delete(p);
}

#endif

// Freed blocks by size (whole huge pages), their memory already touched.
struct Cache {
    std::mutex lock;
    std::multimap<std::size_t, void*> blocks;
    std::size_t bytes = 0;
};

Cache& cache() {
    static Cache* c = new Cache; // outlives every model, also at exit
    return *c;
}

} // namespace

void* bigAllocate(std::size_t bytes) {
    const std::size_t size = rounded(bytes);
    Cache& c = cache();
    {
        std::lock_guard guard(c.lock);
        // The same size, else (where a mapping can be cut) the smallest larger block, whose
        // tail goes back to the system while its head keeps the pages already touched.
        auto it = kCanCut ? c.blocks.lower_bound(size) : c.blocks.find(size);
        if (it != c.blocks.end()) {
            const std::size_t have = it->first;
            void* p = it->second;
            c.blocks.erase(it);
            c.bytes -= have;
            if (have > size)
                unmapBlock(static_cast<char*>(p) + size, have - size);
            return p;
        }
    }
    return mapBlock(size);
}

void bigDeallocate(void* p, std::size_t bytes) {
    const std::size_t size = rounded(bytes);
    Cache& c = cache();
    {
        std::lock_guard guard(c.lock);
        if (size <= kBigBlockCache) {
            // The largest blocks go first when the cache is full: a smaller one is more
            // likely to fit the next model's arrays.
            while (c.bytes + size > kBigBlockCache && !c.blocks.empty()) {
                auto last = std::prev(c.blocks.end());
                if (last->first < size)
                    break;
                unmapBlock(last->second, last->first);
                c.bytes -= last->first;
                c.blocks.erase(last);
            }
            if (c.bytes + size <= kBigBlockCache) {
                c.blocks.emplace(size, p);
                c.bytes += size;
                return;
            }
        }
    }
    unmapBlock(p, size);
}

std::size_t bigBlocksCached() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    return c.bytes;
}

} // namespace jov::grid
