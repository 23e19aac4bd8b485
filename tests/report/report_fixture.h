#pragma once
// Report inputs shared by the renderer and browser tests.

#include <cmath>
#include <string>

#include "report/report_input.h"

namespace tuq::report::testing {

// A cluster whose month m (0-based) has `base * (1 + swing * cos(angle))`, peaking at `peak`.
inline ClusterReport cluster(std::uint64_t rating, std::uint64_t size, double base, double swing,
                             int peak) {
  ClusterReport c;
  c.name = "cluster_" + std::to_string(rating);
  c.rating = rating;
  c.size = size;
  c.member_count = size;
  double total = 0.0;
  for (int m = 0; m < 12; ++m) {
    const double value = base * (1.0 + swing * std::cos((m - peak) * 3.14159265358979 / 6.0));
    c.monthly_kwh.emplace_back(m + 1, value);
    total += value;
  }
  c.mean_annual_kwh = total;
  c.peak_month = peak + 1;
  const double r = 0.15 * static_cast<double>(rating);
  c.silhouette_mean = r, c.silhouette_min = r - 0.3, c.silhouette_q1 = r - 0.1;
  c.silhouette_median = r + 0.02, c.silhouette_q3 = r + 0.1, c.silhouette_max = r + 0.25;
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(size, 50); ++i) {
    c.first_members.push_back("B" + std::to_string(rating * 1000 + i));
  }
  return c;
}

// Three clusters of a cluster run; cluster 3 lacks Mar and Apr, a member id and a column name
// carry markup, silhouette and scatter are sampled.
inline ReportInput cluster_run() {
  ReportInput in;
  in.input_name = "buildings<2024>.csv";
  in.command = "cluster";
  in.buildings_used = 157;
  in.buildings_skipped = 3;
  in.clusters = 3;
  in.profile = "size";
  in.features_kept = {"01-2024", "02-2024", "floor_area", "a<b&c"};
  in.features_removed = {{"constant", "no variance"},
                         {"annual_total", "derived from the month columns"},
                         {"02-2024-copy", "correlation 0.9885 with '01-2024'"}};
  in.pca_components = 3;
  in.pca_explained_variance = 0.87312;
  in.silhouette = 0.41234;
  in.silhouette_sample = 1000;
  in.clusters_detail = {cluster(1, 57, 400.0, 0.6, 0), cluster(2, 62, 900.0, 0.3, 6),
                        cluster(3, 38, 2500.0, 0.1, 7)};
  auto& third = in.clusters_detail[2].monthly_kwh;
  third.erase(third.begin() + 2, third.begin() + 4);
  in.clusters_detail[0].first_members[1] = "<b>&\"'";
  in.clusters_detail[0].member_count = 57;  // 50 shown, 7 more
  for (int i = 0; i < 30; ++i) {
    in.scatter.push_back({std::sin(i * 0.7) * 3.0, std::cos(i * 1.3) * 2.0,
                          static_cast<std::uint64_t>(1 + i % 3),
                          i % 50 == 0 ? "B" + std::to_string(i) : std::string()});
  }
  in.scatter_total = 157;
  in.correlations = {
      {"floor_area", -0.62}, {"a<b&c", -0.05}, {"year_built", 0.2}, {"occupants", 0.71}};
  return in;
}

// The cluster run as a daily run: no months, each cluster's day peaking at `peak` o'clock
// (cluster 3 lacks hour 12), labelled by its day.
inline ReportInput daily_run() {
  ReportInput in = cluster_run();
  in.profile = "daily";
  const int peaks[] = {12, 19, 3};
  const char* labels[] = {"daytime x2.1, 09-17", "evening peak x1.8, 19:00",
                          "night load x1.5, 00-06"};
  for (std::size_t c = 0; c < in.clusters_detail.size(); ++c) {
    ClusterReport& cluster = in.clusters_detail[c];
    cluster.monthly_kwh.clear();
    cluster.peak_month.reset();
    cluster.mean_annual_kwh = 0.0;
    cluster.label = labels[c];
    for (int h = 0; h < 24; ++h) {
      if (c == 2 && h == 12) continue;
      const double share = 1.0 + 0.8 * std::cos((h - peaks[c]) * 3.14159265358979 / 12.0);
      cluster.hourly_kwh.emplace_back(h, share * static_cast<double>(c + 1));
      cluster.hourly_share.emplace_back(h, share);
    }
  }
  return in;
}

// A sweep over k = 2..6 recommending 4, without a clustering to describe.
inline ReportInput sweep_run() {
  ReportInput in;
  in.input_name = "buildings.csv";
  in.command = "sweep";
  in.buildings_used = 157;
  in.profile = "size";
  in.features_kept = {"01-2024"};
  in.sweep_indices = {{"Davies-Bouldin", 4}, {"Calinski-Harabasz", 2}, {"stability", 4}};
  in.sweep_indices_note = "Davies-Bouldin: lower is better.";
  for (std::uint64_t k = 2; k <= 6; ++k) {
    const double off_best = std::abs(static_cast<double>(k) - 4.0);
    in.sweep.push_back({k,
                        0.5 - 0.05 * off_best,
                        1000.0 / static_cast<double>(k),
                        10 + k,
                        80 - k,
                        {0.5 + 0.1 * off_best, 100.0 - off_best, 0.9 - 0.05 * off_best}});
  }
  in.sweep[4].silhouette.reset();  // not computed for k = 6
  in.recommended_k = 4;
  return in;
}

}  // namespace tuq::report::testing
