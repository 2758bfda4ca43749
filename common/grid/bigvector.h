#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace jov::grid {

// An allocator for the grid's per-row arrays (a million rows make several megabytes each).
// On Linux a large block is asked for in huge pages: the first touch of megabytes of fresh
// memory otherwise costs more than the work done on it. Elsewhere it is operator new.
template <class T> struct BigAllocator {
    using value_type = T;
    BigAllocator() = default;
    template <class U> BigAllocator(const BigAllocator<U>&) {}

    static constexpr std::size_t huge = std::size_t(2) << 20;

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
#ifdef __linux__
        if (bytes >= huge) {
            void* p = std::aligned_alloc(huge, (bytes + huge - 1) / huge * huge);
            if (!p)
                throw std::bad_alloc();
            madvise(p, (bytes + huge - 1) / huge * huge, MADV_HUGEPAGE);
            return static_cast<T*>(p);
        }
#endif
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) {
#ifdef __linux__
        if (n * sizeof(T) >= huge) {
            std::free(p);
            return;
        }
#endif
        ::operator delete(p);
        (void)n;
    }
    template <class U> bool operator==(const BigAllocator<U>&) const {
        return true;
    }
    template <class U> bool operator!=(const BigAllocator<U>&) const {
        return false;
    }
};

template <class T> using BigVector = std::vector<T, BigAllocator<T>>;

} // namespace jov::grid
