// The group of processes started by mpirun. Only this file sees MPI.

#include <mpi.h>

#include <algorithm>
#include <cstdint>

#include "core/log.h"
#include "core/process_group.h"

namespace tuq::group {
namespace {

// These values describe a group of one until the Membership constructor asks MPI for the real
// ones.
int this_rank = 0;
int group_size = 1;

// MPI counts are ints: larger pieces go in rounds of this many bytes.
constexpr std::uint64_t kRoundBytes = std::uint64_t{1} << 30;

}  // namespace

Membership::Membership(int& argc, char**& argv) {
  // The reader of the input receives its pieces on whichever OpenMP thread reads the next
  // chunk, one thread at a time: MPI must allow calls from any thread, serialized.
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &this_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &group_size);
}

// No collective may run after this, so the Membership has to outlive all use of the group.
Membership::~Membership() { MPI_Finalize(); }

int rank() { return this_rank; }
int size() { return group_size; }

// Lengths are exchanged first, so that each member can size its pieces before the bytes follow in
// rounds.
std::vector<std::string> gather_each(std::string_view local, std::string_view stage) {
  const auto members = static_cast<std::size_t>(group_size);
  std::vector<std::uint64_t> lengths(members);
  const std::uint64_t own = local.size();
  MPI_Allgather(&own, 1, MPI_UINT64_T, lengths.data(), 1, MPI_UINT64_T, MPI_COMM_WORLD);
  std::vector<std::string> pieces(members);
  for (std::size_t r = 0; r < members; ++r) pieces[r].resize(lengths[r]);
  const std::uint64_t longest = *std::ranges::max_element(lengths);
  std::vector<int> counts(members), offsets(members);
  std::string round;
  // Every member takes the number of rounds from the same longest length, so all make the same
  // number of collective calls. A member whose bytes have run out still takes part, with a count
  // of zero.
  for (std::uint64_t at = 0; at == 0 || at < longest; at += kRoundBytes) {
    int total = 0;
    for (std::size_t r = 0; r < members; ++r) {
      // The inner minimum keeps the unsigned subtraction from wrapping once a piece is finished. A
      // piece of 1.5 GiB gives 1 GiB at the first round, 0.5 GiB at the second and 0 after that.
      counts[r] = static_cast<int>(std::min(kRoundBytes, lengths[r] - std::min(lengths[r], at)));
      offsets[r] = total;
      total += counts[r];
    }
    round.resize(static_cast<std::size_t>(total));
    const std::size_t mine = static_cast<std::size_t>(counts[static_cast<std::size_t>(this_rank)]);
    // The offset is capped at the member's own size, so the pointer never passes the end of its
    // buffer.
    MPI_Allgatherv(local.data() + std::min<std::uint64_t>(at, own), static_cast<int>(mine),
                   MPI_CHAR, round.data(), counts.data(), offsets.data(), MPI_CHAR, MPI_COMM_WORLD);
    for (std::size_t r = 0; r < members; ++r)
      if (counts[r] > 0) std::copy_n(round.data() + offsets[r], counts[r], pieces[r].data() + at);
    if (longest == 0) break;
  }
  // Counts the bytes and their length once for every other member: 100 bytes among 4 members make
  // (100 + 8) * 3 = 324.
  log_sent((own + sizeof own) * (members - 1), stage);
  return pieces;
}

std::string broadcast(std::string bytes, int root, std::string_view stage) {
  std::uint64_t length = bytes.size();
  MPI_Bcast(&length, 1, MPI_UINT64_T, root, MPI_COMM_WORLD);
  // The others learn the length first and make room for it; the root's bytes must stay as they
  // are.
  if (this_rank != root) bytes.assign(length, '\0');
  for (std::uint64_t at = 0; at < length; at += kRoundBytes) {
    const auto count = static_cast<int>(std::min(kRoundBytes, length - at));
    MPI_Bcast(bytes.data() + at, count, MPI_CHAR, root, MPI_COMM_WORLD);
  }
  const std::uint64_t sent =
      this_rank == root ? (length + sizeof length) * static_cast<std::uint64_t>(group_size - 1) : 0;
  log_sent(sent, stage);
  return bytes;
}

void to_lead(std::string local, const std::function<void(std::string_view)>& take,
             std::string_view stage) {
  std::uint64_t sent = 0;
  if (this_rank == 0) {
    // The lead handles its own bytes and frees them before receiving, so they do not take up
    // memory beside the pieces of the others.
    take(local);
    std::string().swap(local);  // assigning an empty string would keep the buffer
    std::string bytes;
    // Pieces are received in rank order, whichever member is ready first. One buffer serves them
    // all, so the view handed to take() holds only during that call.
    for (int from = 1; from < group_size; ++from) {
      std::uint64_t length = 0;
      MPI_Recv(&length, 1, MPI_UINT64_T, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      bytes.resize(length);
      for (std::uint64_t at = 0; at < length; at += kRoundBytes) {
        const auto count = static_cast<int>(std::min(kRoundBytes, length - at));
        MPI_Recv(bytes.data() + at, count, MPI_CHAR, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      }
      take(bytes);
    }
  } else {
    const std::uint64_t length = local.size();
    // Length and rounds share tag 0; MPI keeps messages between two ranks in order, so the
    // receiver's matching sequence of calls pairs them up.
    MPI_Send(&length, 1, MPI_UINT64_T, 0, 0, MPI_COMM_WORLD);
    for (std::uint64_t at = 0; at < length; at += kRoundBytes) {
      const auto count = static_cast<int>(std::min(kRoundBytes, length - at));
      MPI_Send(local.data() + at, count, MPI_CHAR, 0, 0, MPI_COMM_WORLD);
    }
    sent = length + sizeof length;
  }
  log_sent(sent, stage);
}

std::string pass_along(const std::function<std::string(std::string)>& step,
                       std::string_view stage) {
  std::string carried;
  if (this_rank > 0) {
    MPI_Status status;
    // Waits until the previous member's step has finished and sent its result, which is what makes
    // the steps run in turn. The probe also tells the size, so no length is sent ahead.
    MPI_Probe(this_rank - 1, 0, MPI_COMM_WORLD, &status);
    int count = 0;
    MPI_Get_count(&status, MPI_CHAR, &count);
    carried.assign(static_cast<std::size_t>(count), '\0');
    MPI_Recv(carried.data(), count, MPI_CHAR, this_rank - 1, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  }
  std::string passed = step(std::move(carried));
  const int last = group_size - 1;
  // What a fold carries is sums of columns, far below the 2 GiB an MPI count allows.
  if (this_rank < last)
    MPI_Send(passed.data(), static_cast<int>(passed.size()), MPI_CHAR, this_rank + 1, 0,
             MPI_COMM_WORLD);
  const std::uint64_t sent = this_rank < last ? passed.size() : 0;
  log_sent(sent, stage);
  // The broadcast logs its own bytes, so a member reports two exchanges of this stage for each
  // call.
  return broadcast(std::move(passed), last, stage);
}

void abort_all(int status) {
  if (group_size > 1) MPI_Abort(MPI_COMM_WORLD, status);
}

}  // namespace tuq::group
