#pragma once
// Compressed copies of a text for tests: gzip and zstd by their libraries, and a zip archive
// put together by hand so that a test can set its flags, method and members.

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tuq::testing {

// Deflated `text`: a gzip stream (window bits 15 + 16) or raw deflate (-15).
inline std::string deflated(std::string_view text, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline std::string gzipped(std::string_view text) { return deflated(text, 15 + 16); }

// With the content check sum, as the zstd tool writes by default.
inline std::string zstd_compressed(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  const std::size_t size =
      ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress2");
  out.resize(size);
  return out;
}

struct ZipMember {
  std::string name = "readings.csv";
  std::string text;
  std::uint16_t method = 8;  // 8 deflate, 0 stored
  std::uint16_t flags = 0;   // bit 0 encrypted, bit 3 sizes in a descriptor after the data
};

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A zip archive of `members`, with its central directory and end record.
inline std::string zipped(const std::vector<ZipMember>& members) {
  std::string out;
  std::string directory;
  for (const ZipMember& m : members) {
    const std::string data = m.method == 0 ? m.text : deflated(m.text, -15);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.text.data()), static_cast<uInt>(m.text.size())));
    const bool after = (m.flags & 0x08) != 0;
    const auto offset = static_cast<std::uint32_t>(out.size());
    put_le(out, 0x04034b50, 4);
    put_le(out, 20, 2);
    put_le(out, m.flags, 2);
    put_le(out, m.method, 2);
    put_le(out, 0, 4);  // time and date
    put_le(out, after ? 0 : crc, 4);
    put_le(out, after ? 0 : static_cast<std::uint32_t>(data.size()), 4);
    put_le(out, after ? 0 : static_cast<std::uint32_t>(m.text.size()), 4);
    put_le(out, static_cast<std::uint32_t>(m.name.size()), 2);
    put_le(out, 0, 2);
    out += m.name;
    out += data;
    if (after) {
      put_le(out, 0x08074b50, 4);
      put_le(out, crc, 4);
      put_le(out, static_cast<std::uint32_t>(data.size()), 4);
      put_le(out, static_cast<std::uint32_t>(m.text.size()), 4);
    }
    put_le(directory, 0x02014b50, 4);
    put_le(directory, 20, 2);
    put_le(directory, 20, 2);
    put_le(directory, m.flags, 2);
    put_le(directory, m.method, 2);
    put_le(directory, 0, 4);
    put_le(directory, crc, 4);
    put_le(directory, static_cast<std::uint32_t>(data.size()), 4);
    put_le(directory, static_cast<std::uint32_t>(m.text.size()), 4);
    put_le(directory, static_cast<std::uint32_t>(m.name.size()), 2);
    put_le(directory, 0, 2 + 2 + 2 + 2);  // extra, comment, disk, internal attributes
    put_le(directory, 0, 4);              // external attributes
    put_le(directory, offset, 4);
    directory += m.name;
  }
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out += directory;
  put_le(out, 0x06054b50, 4);
  put_le(out, 0, 2 + 2);
  put_le(out, static_cast<std::uint32_t>(members.size()), 2);
  put_le(out, static_cast<std::uint32_t>(members.size()), 2);
  put_le(out, static_cast<std::uint32_t>(directory.size()), 4);
  put_le(out, directory_at, 4);
  put_le(out, 0, 2);
  return out;
}

}  // namespace tuq::testing
