/*
 * Decodes a PNG held in memory into plain RGB bytes, enough to count colours in a screenshot. It
 * walks the chunks, takes the format from IHDR, joins the IDAT data, inflates it and then undoes
 * the row filters from top to bottom. Formats it does not handle and data of the wrong size give
 * nullopt.
 */
#include "png_pixels.h"

#include <zlib.h>

#include <cstdlib>
#include <string_view>

namespace tuq::report::testing {
namespace {

std::uint32_t be32(const std::string& s, std::size_t at) {
  // Each byte goes through uint8_t first because char may be signed: 0x89 would otherwise widen to
  // 0xFFFFFF89. The bytes 00 00 04 B0 give 1200.
  return (std::uint32_t{static_cast<std::uint8_t>(s[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(s[at + 3])};
}

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // Ties go to a, then b, then c, an order the PNG format fixes. With a=10, b=20, c=15, p is 15
  // and c wins at distance 0.
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

}  // namespace

std::optional<RgbImage> decode_png(const std::string& bytes) {
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  if (!std::string_view(bytes).starts_with(kSignature)) return std::nullopt;
  RgbImage image;
  unsigned channels = 0;
  std::string compressed;
  // 12 is the size of an empty chunk: length, type and checksum at 4 bytes each.
  for (std::size_t at = kSignature.size(); at + 12 <= bytes.size();) {
    const std::uint32_t length = be32(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) return std::nullopt;
    const std::size_t data = at + 8;
    if (type == "IHDR") {
      image.width = be32(bytes, data);
      image.height = be32(bytes, data + 4);
      const auto depth = static_cast<std::uint8_t>(bytes[data + 8]);
      const auto colour = static_cast<std::uint8_t>(bytes[data + 9]);
      const auto interlace = static_cast<std::uint8_t>(bytes[data + 12]);
      // Only 8-bit, non-interlaced RGB (2) or RGBA (6) fits the row arithmetic below.
      if (depth != 8 || interlace != 0 || (colour != 2 && colour != 6)) return std::nullopt;
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // All IDAT chunks together form one zlib stream, so they are joined before inflating.
      compressed += bytes.substr(data, length);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  if (channels == 0 || image.width == 0 || image.height == 0) return std::nullopt;
  const std::size_t stride = std::size_t{image.width} * channels;
  // Every row has one filter byte in front: 1200 RGB pixels take 3601 bytes.
  std::vector<std::uint8_t> raw((stride + 1) * image.height);
  uLongf raw_size = raw.size();
  // raw_size goes in as the capacity and comes back as the bytes written, so a short image is
  // refused too.
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                 compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    return std::nullopt;
  }
  // The row above the first one counts as zeros.
  std::vector<std::uint8_t> previous(stride, 0), row(stride);
  image.rgb.reserve(std::size_t{image.width} * image.height * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* line = raw.data() + y * (stride + 1);
    const std::uint8_t filter = line[0];
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= channels ? row[i - channels] : 0;
      const int b = previous[i];
      const int c = i >= channels ? previous[i - channels] : 0;
      int predictor = 0;
      switch (filter) {
        case 0:
          predictor = 0;
          break;
        case 1:
          predictor = a;
          break;
        case 2:
          predictor = b;
          break;
        case 3:
          predictor = (a + b) / 2;
          break;
        case 4:
          predictor = paeth(a, b, c);
          break;
        default:
          return std::nullopt;
      }
      // The sum wraps modulo 256 as the filters require: 250 + 10 gives 4.
      row[i] = static_cast<std::uint8_t>(line[1 + i] + predictor);
    }
    for (std::size_t x = 0; x < image.width; ++x) {
      // Copies three channels, which drops alpha.
      for (unsigned k = 0; k < 3; ++k) image.rgb.push_back(row[x * channels + k]);
    }
    previous.swap(row);
  }
  return image;
}

}  // namespace tuq::report::testing
