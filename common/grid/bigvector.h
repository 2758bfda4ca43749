#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace jov::grid {

// Large blocks for the grid's per-row arrays (a million rows make several megabytes each).
// On Linux a block is mapped on its own, aligned to 2 MB and asked for in huge pages: the
// first touch of megabytes of fresh memory in 4 KB pages costs more than the work done on it
// (23 ms for 8 MB on a virtual machine, under 1 ms in huge pages). A fresh huge page may in
// turn wait for the kernel to compact memory (up to 20 ms for 8 MB), so freed blocks are kept
// (at most kBigBlockCache bytes) and handed to the next model, whose keys are made again on
// every refresh. Elsewhere these are operator new and delete.
inline constexpr std::size_t kBigBlock = std::size_t(2) << 20;
inline constexpr std::size_t kBigBlockCache = std::size_t(64) << 20;
// Under AddressSanitizer the blocks are plain new and delete, so that it sees every overrun.
#if defined(__SANITIZE_ADDRESS__) || !defined(__linux__)
inline constexpr bool kBigBlocksMapped = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kBigBlocksMapped = false;
#else
inline constexpr bool kBigBlocksMapped = true;
#endif
#else
inline constexpr bool kBigBlocksMapped = true;
#endif
void* bigAllocate(std::size_t bytes);
void bigDeallocate(void* p, std::size_t bytes);
// The bytes the cache holds (for the tests).
std::size_t bigBlocksCached();

template <class T> struct BigAllocator {
    using value_type = T;
    BigAllocator() = default;
    template <class U> BigAllocator(const BigAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (kBigBlocksMapped && n * sizeof(T) >= kBigBlock)
            return static_cast<T*>(bigAllocate(n * sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (kBigBlocksMapped && n * sizeof(T) >= kBigBlock)
            bigDeallocate(p, n * sizeof(T));
        else
            ::operator delete(p);
    }
    template <class U> bool operator==(const BigAllocator<U>&) const { return true; }
    template <class U> bool operator!=(const BigAllocator<U>&) const { return false; }
};

template <class T> using BigVector = std::vector<T, BigAllocator<T>>;

} // namespace jov::grid
