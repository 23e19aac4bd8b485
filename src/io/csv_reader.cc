#include "io/csv_reader.h"

#include <fmt/format.h>

#include <cerrno>

#include "core/utf8.h"
#include "io/csv_chunk.h"

namespace tuq {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The reader's failure for the first field of `record` that is not valid UTF-8, if any.
Status check_utf8(const CsvRecord& record, std::string_view all_bytes) {
  if (is_ascii(all_bytes)) return {};
  // Fast path: the record's bytes are valid as a whole and no field starts in the middle
  // of a multi-byte sequence, so every field is valid on its own.
  bool whole_valid = is_valid_utf8(all_bytes);
  if (whole_valid) {
    for (std::size_t i = 1; i < record.size(); ++i) {
      const std::string_view f = record.field(i);
      if (!f.empty() && is_continuation_byte(f.front())) {
        whole_valid = false;
        break;
      }
    }
    if (whole_valid) return {};
  }
  for (std::size_t i = 0; i < record.size(); ++i) {
    const std::string_view f = record.field(i);
    const std::size_t valid = utf8_valid_up_to(f);
    if (valid == f.size()) continue;
    return std::unexpected(
        invalid_utf8_failure(record.index(), record.line(), record.byte(), i, valid));
  }
  return {};
}

}  // namespace

Failure invalid_utf8_failure(std::uint64_t index, std::uint64_t line, std::uint64_t byte,
                             std::size_t field, std::size_t valid) {
  return Failure(fmt::format(
      "CSV parse error: record {} (line {}, field: {}, byte: {}): invalid utf-8: invalid "
      "UTF-8 in field {} near byte index {}",
      index, line, field, byte, field, valid));
}

Failure field_count_failure(std::uint64_t index, std::uint64_t line, std::uint64_t byte,
                            std::size_t found, std::size_t expected) {
  return Failure(
      fmt::format("CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the "
                  "previous record has {} fields",
                  index, line, byte, found, expected));
}

std::vector<std::string> CsvRecord::to_strings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back(field(i));
  return out;
}

CsvReader::CsvReader(std::istream& input, char delimiter, std::uint64_t first_line)
    : input_(input), line_(first_line), delimiter_(delimiter) {}

bool CsvReader::refill() {
  if (eof_ || read_error_ >= 0) return false;
  offset_ += len_;
  pos_ = 0;
  errno = 0;
  input_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  len_ = static_cast<std::size_t>(input_.gcount());
  if (input_.bad()) {
    read_error_ = errno;
    len_ = 0;
    return false;
  }
  if (len_ == 0) {
    eof_ = true;
    return false;
  }
  if (!started_) {
    started_ = true;
    // A short first read is the whole input, so a mark split over two reads cannot occur.
    if (len_ >= 3 && buffer_[0] == '\xEF' && buffer_[1] == '\xBB' && buffer_[2] == '\xBF') pos_ = 3;
  }
  return true;
}

void CsvReader::count_line_break(char c, std::uint64_t offset) {
  if (c == '\r') {
    ++line_;
    cr_end_ = offset + 1;
  } else if (offset != cr_end_) {  // the LF of a CR LF pair was counted with its CR
    ++line_;
  }
}

Result<bool> CsvReader::parse_record(CsvRecord& record) {
  record.bytes_.clear();
  record.ends_.clear();

  // Skip empty lines up to the record's first byte.
  for (;;) {
    if (pos_ == len_ && !refill()) {
      if (read_error_ >= 0) break;
      return false;
    }
    const char c = buffer_[pos_];
    if (c != '\r' && c != '\n') break;
    count_line_break(c, offset_ + pos_);
    ++pos_;
  }

  enum class State { StartField, Unquoted, Quoted, QuoteInQuoted };
  State state = State::StartField;
  if (read_error_ < 0) {
    record.index_ = records_++;
    record.line_ = line_;
    record.byte_ = offset_ + pos_;
  }
  for (;;) {
    if (pos_ == len_ && !refill()) {
      if (read_error_ >= 0) {
        return fail("CSV error: I/O error: " + (read_error_ > 0
                                                    ? Failure::os_error(read_error_).message()
                                                    : std::string("failed to read the input")));
      }
      record.ends_.push_back(record.bytes_.size());  // end of input closes the record
      return true;
    }
    const char* const data = buffer_.data();
    switch (state) {
      case State::StartField:
        if (data[pos_] == '"') {
          ++pos_;
          state = State::Quoted;
        } else {
          state = State::Unquoted;
        }
        continue;
      case State::Unquoted: {
        const std::size_t start = pos_;
        pos_ += unquoted_run(data + pos_, data + len_, delimiter_);
        record.bytes_.append(data + start, pos_ - start);
        if (pos_ == len_) continue;
        const char c = data[pos_];
        record.ends_.push_back(record.bytes_.size());
        if (c == delimiter_) {
          ++pos_;
          state = State::StartField;
          continue;
        }
        count_line_break(c, offset_ + pos_);
        ++pos_;
        return true;
      }
      case State::Quoted: {
        const std::size_t start = pos_;
        for (; pos_ < len_ && data[pos_] != '"'; ++pos_) {
          const char c = data[pos_];
          if (c == '\r' || c == '\n') count_line_break(c, offset_ + pos_);
        }
        record.bytes_.append(data + start, pos_ - start);
        if (pos_ == len_) continue;
        ++pos_;
        state = State::QuoteInQuoted;
        continue;
      }
      case State::QuoteInQuoted:
        if (data[pos_] == '"') {
          record.bytes_.push_back('"');
          ++pos_;
          state = State::Quoted;
        } else {
          // A delimiter or line end closes the field; any other byte continues it unquoted.
          state = State::Unquoted;
        }
        continue;
    }
  }
}

Status CsvReader::read_header() {
  header_read_ = true;
  auto got = parse_record(header_);
  if (!got) return std::unexpected(std::move(got.error()));
  return check_utf8(header_, header_.bytes_);
}

Result<bool> CsvReader::read_record(CsvRecord& record) {
  if (!header_read_) {
    if (auto header = read_header(); !header) return std::unexpected(std::move(header.error()));
  }
  auto got = parse_record(record);
  if (!got || !*got) return got;
  if (record.size() != header_.size()) {
    return std::unexpected(field_count_failure(record.index(), record.line(), record.byte(),
                                               record.size(), header_.size()));
  }
  if (auto valid = check_utf8(record, record.bytes_); !valid)
    return std::unexpected(std::move(valid.error()));
  return true;
}

CsvReader::Rest CsvReader::take_rest() {
  // The LF of a CR LF pair that ended the last record belongs to that record's line end; it
  // may still be unread.
  if (cr_end_ == offset_ + pos_) {
    if (pos_ == len_ && read_error_ < 0 && !eof_ && input_.peek() == '\n') {
      input_.get();
      ++offset_;
    } else if (pos_ < len_ && buffer_[pos_] == '\n') {
      ++pos_;
    }
  }
  Rest rest{std::string_view(buffer_.data() + pos_, len_ - pos_), offset_ + pos_, line_, records_};
  pos_ = len_;
  return rest;
}

}  // namespace tuq
