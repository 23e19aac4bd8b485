// A source of the io layer that reaches up into the analysis layer. The io layer's include
// root holds only io and core, so this must not compile there. With the analysis layer's root
// it does compile: the include direction is the only fault in it.

#include "analysis/pca.h"
#include "io/building_table.h"

namespace tuq {

inline bool reduced_every_building(const Reduced& reduced, const BuildingTable& table) {
  return static_cast<std::size_t>(reduced.matrix.rows()) == table.size();
}

}  // namespace tuq
