// A source of the io layer that uses its own folder and the core layer below it: this must
// compile with the io layer's include root alone.

#include "core/failure.h"
#include "io/building_table.h"

namespace tuq {

inline Result<std::size_t> table_width(const BuildingTable& table) {
  if (table.width() == 0) return fail("no value columns");
  return table.width();
}

}  // namespace tuq
