#pragma once
// Identifiers numbered in order of first appearance, stored compactly: their bytes in one arena
// with end offsets, and an open-addressing table of numbers. About 16 bytes an identifier
// beside its text, where a node-based map of strings costs around a hundred.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tuq {

class IdIndex {
 public:
  // The number of `id` and whether it was added by this call (numbers run 0, 1, 2, ...).
  std::pair<std::uint32_t, bool> insert(std::string_view id);
  std::string_view operator[](std::uint32_t number) const {
    const std::size_t begin = number == 0 ? 0 : ends_[number - 1];
    return {bytes_.data() + begin, ends_[number] - begin};
  }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view back() const { return (*this)[static_cast<std::uint32_t>(size() - 1)]; }
  // Forgets every identifier, keeping the memory.
  void clear();

 private:
  void grow();

  std::vector<char> bytes_;
  std::vector<std::size_t> ends_;
  // A slot holds 0 (free) or the hash's upper half and number + 1: most probes that do not
  // match are told apart without looking at the text.
  std::vector<std::uint64_t> slots_;
};

}  // namespace tuq
