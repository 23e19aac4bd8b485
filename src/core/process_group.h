#pragma once
// The group of processes that share one run. A build without MPI is a group of one; with MPI
// (mpirun -np N) every process runs the same command on its own share of the input and the
// stages meet here, through these few collectives only.
//
// Every member must call every collective in the same order: a member that fails passes its
// failure into the next agree() instead of leaving the others waiting.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace tuq::group {

// Joins the group for the life of `main` (MPI_Init_thread, calls serialized from any thread)
// and leaves it on destruction.
class Membership {
 public:
  Membership(int& argc, char**& argv);
  Membership(const Membership&) = delete;
  Membership& operator=(const Membership&) = delete;
  ~Membership();
};

int rank();
int size();
// The member that logs, prints and writes the outputs.
inline bool is_lead() { return rank() == 0; }

// Every member's bytes, in rank order, on every member. `stage` names the bytes in the debug
// line that counts what this member sent.
std::vector<std::string> gather_each(std::string_view local, std::string_view stage);

// The bytes of member `root` on every member (the others' `bytes` are not read).
std::string broadcast(std::string bytes, int root, std::string_view stage);

// Every member's bytes on the lead only, in rank order: the lead hands each member's to take()
// as it arrives (its own first), the others only send. `stage` names the bytes in the debug
// line.
void to_lead(std::string local, const std::function<void(std::string_view)>& take,
             std::string_view stage);

// Runs step() on every member in turn, in rank order: member r is handed what member r - 1's
// step returned (the first member, empty bytes), and what the last member's step returns is
// returned on every member. A fold over rows divided among the members in rank order adds them
// so in row order, as one process would. `stage` names the bytes in the debug line.
std::string pass_along(const std::function<std::string(std::string)>& step, std::string_view stage);

// Says at debug level that this member sent `bytes` in one exchange of `stage`.
void log_sent(std::uint64_t bytes, std::string_view stage);

// While one lives, log_sent() sums the exchanges of each stage and says each stage once, when
// the tally ends, with its count of exchanges: a stage that meets at every pass of a loop (a
// K-means run) says one line instead of one a pass.
class SentTally {
 public:
  SentTally();
  SentTally(const SentTally&) = delete;
  SentTally& operator=(const SentTally&) = delete;
  ~SentTally();

 private:
  bool outermost_;  // a tally inside another adds to the outer one
};

// Success when every member succeeded; else, on every member, the failure of the lowest
// failing rank.
Status agree(Status local, std::string_view stage);

// Ends every member at once with `status` (after an exception that left the others inside a
// collective). Returns only in a group of one.
void abort_all(int status);

}  // namespace tuq::group
