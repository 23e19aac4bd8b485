/*
 * Formats a rating as a key, so 3 gives "cluster_3", and a month as a word, "unknown" without one.
 */
#include "cli/cluster_words.h"

#include <fmt/format.h>

#include "io/month_columns.h"

namespace tuq::cli {

std::string cluster_key(std::uint64_t rating) { return fmt::format("cluster_{}", rating); }

std::string peak_month_word(std::optional<int> month) {
  return month ? month_name(static_cast<std::uint64_t>(*month)) : std::string("unknown");
}

}  // namespace tuq::cli
