/*
 * Allocates large sample buffers and has the kernel supply their pages up front, in huge pages
 * where it can. Smaller buffers skip the hints, and a refused hint costs only speed.
 */
#include "core/clip_buffer.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace zuvo {

std::vector<float> clip_buffer(std::size_t n, std::size_t capacity) {
    std::vector<float> v;
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    capacity = std::max(n, capacity);
    v.reserve(capacity);
    // The threshold is 8 MiB, or 2097152 samples.
    if (capacity * sizeof(float) >= 4 * kHugePage) {
        // Hints only: where the kernel refuses them, resize() below faults
        // the pages in as usual.
        const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
        const std::uintptr_t end = begin + capacity * sizeof(float);
        // Rounded inward so that only whole huge pages inside the buffer are advised: a begin of
        // 0x100010 gives 0x200000.
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = end & ~(kHugePage - 1);
#ifdef MADV_HUGEPAGE
        if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
        // Only the samples asked for: the room beyond is touched when used.
        const std::uintptr_t page_begin = begin & ~std::uintptr_t{4095};
        // Populating comes after the huge page advice, because pages already faulted in would not
        // gain from it at once.
        const std::uintptr_t used_end = begin + n * sizeof(float);
        if (page_begin < used_end)
            ::madvise(reinterpret_cast<void*>(page_begin), used_end - page_begin, MADV_POPULATE_WRITE);
#endif
    }
    // Stays within the reserved capacity, so the memory advised above is not moved.
    v.resize(n);
    return v;
}

std::vector<float> touched_room(std::size_t capacity, const CancelToken& cancel) {
    std::vector<float> v;
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    // 8 MiB between two looks at the cancel token.
    constexpr std::uintptr_t kPiece = 4 * kHugePage;
    v.reserve(capacity);
    if (capacity * sizeof(float) < 4 * kHugePage)
        return v;
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t end = begin + capacity * sizeof(float);
#ifdef MADV_HUGEPAGE
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = end & ~(kHugePage - 1);
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    // Starts on a page boundary and advances by whole pages, as madvise() needs; the last piece is
    // cut at the end of the buffer.
    for (std::uintptr_t at = begin & ~std::uintptr_t{4095}; at < end && !cancel.is_cancelled(); at += kPiece)
        if (::madvise(reinterpret_cast<void*>(at), std::min(kPiece, end - at), MADV_POPULATE_WRITE) != 0)
            break; // a hint only: the pages are then touched when used
#endif
    return v;
}

std::uint64_t physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_bytes = ::sysconf(_SC_PAGESIZE);
    // sysconf() gives -1 for an unknown value; 2^62 then acts as no practical limit.
    if (pages <= 0 || page_bytes <= 0)
        return std::uint64_t{1} << 62;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_bytes);
}

} // namespace zuvo
