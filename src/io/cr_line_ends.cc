/*
 * Places a stream buffer in front of another and turns lone CRs into LFs in place as the bytes
 * come through. Refills of its own block and bulk reads into the caller's memory both pass new
 * bytes through one conversion step, which settles the kind of file at the first line end and
 * keeps that choice for the rest.
 */
#include "io/cr_line_ends.h"

#include <algorithm>
#include <cstring>
#include <streambuf>
#include <vector>

namespace tuq {

class CrLineEnds::Buffer : public std::streambuf {
 public:
  explicit Buffer(std::streambuf* source) : source_(source), block_(kBlockBytes) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::streamsize got = source_->sgetn(block_.data(), kBlockBytes);
    if (got <= 0) return traits_type::eof();
    took(block_.data(), static_cast<std::size_t>(got));
    setg(block_.data(), block_.data(), block_.data() + got);
    return traits_type::to_int_type(*gptr());
  }

  std::streamsize xsgetn(char* into, std::streamsize want) override {
    // Bytes still in the block were converted when it was filled, so they are copied as they are
    // and only the newly read part goes through took().
    const std::streamsize buffered = std::min<std::streamsize>(want, egptr() - gptr());
    std::copy_n(gptr(), buffered, into);
    // At most kBlockBytes, so the cast to int loses nothing.
    gbump(static_cast<int>(buffered));
    if (buffered == want) return want;
    const std::streamsize got = source_->sgetn(into + buffered, want - buffered);
    if (got <= 0) return buffered;
    took(into + buffered, static_cast<std::size_t>(got));
    return buffered + got;
  }

 private:
  static constexpr std::streamsize kBlockBytes = std::streamsize{1} << 16;
  enum class Ends { Unknown, Lf, Cr };

  // The byte after bytes[i] in the input, or eof.
  int_type next_after(const char* bytes, std::size_t size, std::size_t i) {
    // sgetc() looks without consuming, so a CR at the end of a block is judged by the next block's
    // first byte, which is still delivered later.
    return i + 1 < size ? traits_type::to_int_type(bytes[i + 1]) : source_->sgetc();
  }

  // Every block read from the source passes here once, in input order, before it is read.
  void took(char* bytes, std::size_t size) {
    std::size_t from = 0;
    if (ends_ == Ends::Unknown) {
      const char* const end = bytes + size;
      const char* const first = std::find_if(static_cast<const char*>(bytes), end,
                                             [](char c) { return c == '\r' || c == '\n'; });
      // No line end yet: the kind stays unknown and the next block is searched.
      if (first == end) return;
      from = static_cast<std::size_t>(first - bytes);
      const bool lone_cr =
          *first == '\r' && next_after(bytes, size, from) != traits_type::to_int_type('\n');
      ends_ = lone_cr ? Ends::Cr : Ends::Lf;
    }
    if (ends_ != Ends::Cr) return;
    for (char* p = bytes + from; p != bytes + size;) {
      p = static_cast<char*>(std::memchr(p, '\r', static_cast<std::size_t>(bytes + size - p)));
      if (p == nullptr) break;
      const auto at = static_cast<std::size_t>(p - bytes);
      // After a first lone CR, 'a\rb\r\n' becomes 'a\nb\r\n'. A CR at the very end of the input
      // becomes an LF too, as eof is not an LF.
      if (next_after(bytes, size, at) != traits_type::to_int_type('\n')) *p = '\n';
      ++p;
    }
  }

  std::streambuf* source_;
  std::vector<char> block_;
  Ends ends_ = Ends::Unknown;
};

CrLineEnds::CrLineEnds(std::istream& input)
    : buffer_(std::make_unique<Buffer>(input.rdbuf())),
      stream_(std::make_unique<std::istream>(buffer_.get())) {}

CrLineEnds::~CrLineEnds() = default;

}  // namespace tuq
