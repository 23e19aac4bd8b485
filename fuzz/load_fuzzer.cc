// Feeds arbitrary bytes to the CSV loader: it must return a value or a failure, never crash,
// and every accepted building must keep one slot per value column.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "io/building_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const auto loaded = tuq::load_buildings(in);
  if (!loaded) return 0;
  if (loaded->buildings.empty()) std::abort();
  for (const auto& building : loaded->buildings) {
    if (building.values.size() != loaded->value_columns.size()) std::abort();
  }
  return 0;
}
