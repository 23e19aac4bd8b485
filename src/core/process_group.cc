/*
 * Lets the group agree on success or failure, and accounts for the bytes each stage sends. agree()
 * turns a status into bytes, exchanges them through gather_each() and rebuilds the failure.
 * log_sent() logs at once, or adds to the shared tally while a SentTally lives.
 */
#include "core/process_group.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"

namespace tuq::group {
namespace {

// A status as bytes: empty for success, else each message of the chain with its length.
std::string encode(const Status& status) {
  std::string bytes;
  if (status) return bytes;
  for (const std::string& message : status.error().chain()) {
    // The length goes out in the machine's own byte order, and decode() reads it back the same
    // way. "disk full" takes 8 + 9 = 17 bytes.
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
    // A length beyond the remaining bytes is cut to what is left, so the prefix removal stays in
    // range.
    length = std::min<std::uint64_t>(length, bytes.size());
    chain.emplace_back(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  if (chain.empty()) return Failure("A process of the run failed");
  // Wrapping puts a message in front, so the chain is rebuilt from its innermost cause: for a, b,
  // c it starts with c, then wraps it in b, then in a.
  Failure failure(chain.back());
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it)
    failure = Failure(*it, std::move(failure));
  return failure;
}

// Bytes and exchanges per stage, in the order the stages first sent, while a tally lives.
struct StageSent {
  std::string stage;
  std::uint64_t bytes = 0;
  std::uint64_t exchanges = 0;
};
std::optional<std::vector<StageSent>> tally;

}  // namespace

void log_sent(std::uint64_t bytes, std::string_view stage) {
  if (!tally) {
    log::emit(log::Level::Debug, log::kApiTarget, "Process {} of {} sent {} bytes ({})", rank(),
              size(), bytes, stage);
    return;
  }
  auto found = std::ranges::find(*tally, stage, &StageSent::stage);
  if (found == tally->end()) found = tally->insert(tally->end(), {std::string(stage)});
  found->bytes += bytes;
  ++found->exchanges;
}

SentTally::SentTally() : outermost_(!tally) {
  if (outermost_) tally.emplace();
}

SentTally::~SentTally() {
  if (!outermost_) return;
  const std::vector<StageSent> ended = std::move(*tally);
  tally.reset();
  for (const StageSent& sent : ended)
    log::emit(log::Level::Debug, log::kApiTarget,
              "Process {} of {} sent {} bytes ({}, {} exchange{})", rank(), size(), sent.bytes,
              sent.stage, sent.exchanges, sent.exchanges == 1 ? "" : "s");
}

Status agree(Status local, std::string_view stage) {
  if (size() == 1) return local;
  // A failure encodes to at least the 8 bytes of a length, even with an empty message, so an empty
  // piece can only mean success.
  for (const std::string& piece : gather_each(encode(local), stage))
    if (!piece.empty()) return std::unexpected(decode(piece));
  return {};
}

}  // namespace tuq::group
