/*
 * Turns a byte range into memory advice for the whole pages inside it; the three public functions
 * differ only in page size and advice. The result of the call is ignored.
 */
#include "core/huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tuq {
namespace {

#if defined(__linux__)
// Advises the whole `page`-sized pages inside [data, data + bytes), if there is one.
void advise_whole_pages(void* data, std::size_t bytes, std::uintptr_t page, int advice) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The start rounds up and the end down, which needs a power of two for the page: 5000 to 13000
  // with 4096-byte pages becomes 8192 to 12288.
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}
#endif

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  advise_whole_pages(data, bytes, kHugePageBytes, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void populate_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  advise_whole_pages(data, bytes, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)),
                     MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

void release_pages(void* data, std::size_t bytes) {
#if defined(__linux__)
  // This advice discards contents, so the inward rounding is what spares neighbouring data on a
  // shared edge page.
  advise_whole_pages(data, bytes, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)),
                     MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace tuq
