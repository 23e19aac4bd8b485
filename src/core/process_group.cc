#include "core/process_group.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tuq::group {
namespace {

// A status as bytes: empty for success, else each message of the chain with its length.
std::string encode(const Status& status) {
  std::string bytes;
  if (status) return bytes;
  for (const std::string& message : status.error().chain()) {
    const std::uint64_t length = message.size();
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes.append(message);
  }
  return bytes;
}

Failure decode(std::string_view bytes) {
  std::vector<std::string> chain;
  while (bytes.size() >= sizeof(std::uint64_t)) {
    std::uint64_t length = 0;
    std::memcpy(&length, bytes.data(), sizeof length);
    bytes.remove_prefix(sizeof length);
    length = std::min<std::uint64_t>(length, bytes.size());
    chain.emplace_back(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  if (chain.empty()) return Failure("A process of the run failed");
  Failure failure(chain.back());
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it)
    failure = Failure(*it, std::move(failure));
  return failure;
}

}  // namespace

Status agree(Status local, std::string_view stage) {
  if (size() == 1) return local;
  for (const std::string& piece : gather_each(encode(local), stage))
    if (!piece.empty()) return std::unexpected(decode(piece));
  return {};
}

}  // namespace tuq::group
