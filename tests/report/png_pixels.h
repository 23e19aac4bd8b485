#pragma once
// Just enough PNG decoding to look at a browser screenshot.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuq::report::testing {

struct RgbImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
};

// The pixels of an 8-bit, non-interlaced RGB or RGBA PNG (alpha dropped); nullopt for anything
// else or a damaged file.
std::optional<RgbImage> decode_png(const std::string& bytes);

}  // namespace tuq::report::testing
