/*
 * Numbers identifiers through a hash table: insert() probes slot by slot from the hash's low bits
 * until it meets the same text or a free slot, and grow() rebuilds the table from the stored
 * texts.
 */
#include "io/id_index.h"

#include <algorithm>
#include <functional>

namespace tuq {
namespace {

std::uint64_t hash_of(std::string_view id) { return std::hash<std::string_view>{}(id); }

constexpr std::uint64_t kHighHalf = ~std::uint64_t{0} << 32;

}  // namespace

std::pair<std::uint32_t, bool> IdIndex::insert(std::string_view id) {
  // At most half full: probes stay short.
  if (2 * (ends_.size() + 1) > slots_.size()) grow();
  const std::uint64_t hash = hash_of(id);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) {
      const auto number = static_cast<std::uint32_t>(ends_.size());
      bytes_.insert(bytes_.end(), id.begin(), id.end());
      ends_.push_back(bytes_.size());
      // Without the + 1, number 0 under a zero upper half would look like a free slot.
      slots_[at] = (hash & kHighHalf) | (std::uint64_t{number} + 1);
      return {number, true};
    }
    if ((slot & kHighHalf) != (hash & kHighHalf)) continue;
    const auto number = static_cast<std::uint32_t>((slot & ~kHighHalf) - 1);
    if ((*this)[number] == id) return {number, false};
  }
}

void IdIndex::clear() {
  bytes_.clear();
  ends_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
}

void IdIndex::grow() {
  // 16 slots take 8 identifiers; the ninth (2 * 9 > 16) brings 32. The size stays a power of two,
  // as the mask needs.
  std::vector<std::uint64_t> slots(slots_.empty() ? 16 : 2 * slots_.size(), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t number = 0; number < ends_.size(); ++number) {
    // Hashed anew: a slot lacks the low bits that give the position.
    const std::uint64_t hash = hash_of((*this)[number]);
    std::size_t at = hash & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = (hash & kHighHalf) | (std::uint64_t{number} + 1);
  }
  slots_ = std::move(slots);
}

}  // namespace tuq
