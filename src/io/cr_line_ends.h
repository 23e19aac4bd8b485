#pragma once
// Line ends of text read line by line. The readers of meter readings split lines at LF (and
// drop a CR before it); a file whose lines end in a CR alone is read through this stream as if
// they ended in LF. Which kind a file is, its first line end says: when it is a CR alone, every
// CR that no LF follows becomes an LF; otherwise every byte passes as it is, and reads of more
// than a small buffer go straight to the input.

#include <istream>
#include <memory>

namespace tuq {

class CrLineEnds {
 public:
  // Reads `input` from where it stands; `input` must outlive this object. A read that fails
  // in `input` (an exception from its buffer) sets the bad bit of stream().
  explicit CrLineEnds(std::istream& input);
  ~CrLineEnds();
  CrLineEnds(const CrLineEnds&) = delete;
  CrLineEnds& operator=(const CrLineEnds&) = delete;

  std::istream& stream() { return *stream_; }

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<std::istream> stream_;
};

}  // namespace tuq
