#pragma once
// Large buffers are touched page by page as they fill; on Linux, asking for transparent huge
// pages makes that many times cheaper (one fault per 2 MiB instead of per 4 KiB).

#include <cstddef>

namespace tuq {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Advises the whole 2 MiB blocks inside [data, data + bytes) for huge pages. A hint only:
// does nothing for small buffers or where the system has no such advice.
void advise_huge_pages(void* data, std::size_t bytes);

// Faults in the whole pages inside [data, data + bytes) for writing, in one call, ahead of their
// first write: a page fault a page costs a trap each, most of all on a virtual machine. The
// contents stay as they are. A hint only: does nothing where the system has no such advice.
void populate_pages(void* data, std::size_t bytes);

// Hands the whole pages inside [data, data + bytes) back to the system while the buffer stays
// allocated: for a large buffer read front to back once, so that what has been read stops
// counting. The bytes there must not be read again (they read as zeros).
void release_pages(void* data, std::size_t bytes);

}  // namespace tuq
