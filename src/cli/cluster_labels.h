#pragma once
// A plain label for a cluster from its monthly pattern: "winter peak x2.3, Jan", "summer peak
// x1.4, Jul", "step down in Apr", "summer break in Aug", "flat"; or, in a daily run, from its mean
// day: "evening peak x1.8, 18:00", "daytime x2.1, 09-17", "night load x2.0, 00-07", "flat"; typical
// days add the week and the season: "daytime x1.6, 08-18, weekdays only".

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis_result.h"
#include "cli/typical_day_hours.h"

namespace tuq::cli {

// The label of a cluster from its members' mean months; "no months" without any.
std::string cluster_label(const ClusterSummary& summary);

// The label of a day from its hours over the mean hour (NaN: missing); "no hours" without any. A
// peak hour under 1.3 times the mean hour is "flat"; the hours around the peak that are nearer to
// it than to the mean form its run (a missing hour ends it), and a run of 6 hours or more is named
// by its span ("09-17": 09:00 to 17:00) and the run's mean over the mean hour, a shorter one by the
// peak hour and the peak over the mean hour.
std::string day_label(const DayValues& day);

// What typical days say beyond the mean day (`share` parallel to `slots`), "" when they say
// nothing: "weekdays only" when weekends fall below 0.6 of weekdays, "term-time only" when in
// addition the summer's weekdays fall below 0.85 of spring's and autumn's; then "winter peak
// x3.1" or "summer peak x2.4" when one season is 1.2 times the other (not for term time, whose
// summer is its holiday).
std::string week_words(std::span<const HourSlot> slots, std::span<const double> share);

// The label of the cluster rated `rating` in a run: by its mean day when the run has one for
// that rating (daily profile), else by its months (`summary`).
std::string cluster_label(std::uint64_t rating, const ClusterSummary& summary,
                          const RunDetails& details);

// The labels of every rated cluster of a run, rating -> label. Two clusters never share one:
// clusters whose labels agree are told apart by their peak ("flat, peak Jul", "flat, peak
// 03:00"), and when that agrees too by their cluster ("flat, peak Jul, cluster_3").
std::map<std::uint64_t, std::string> cluster_labels(const ClusterSummaries& summaries,
                                                    const RunDetails& details);

}  // namespace tuq::cli
