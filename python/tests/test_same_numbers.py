"""The module gives the program's numbers: ratings, silhouette and per-building figures of
`tuq_cli cluster` on the same input, read from the same file."""

import json
import math
import subprocess

import numpy as np
import pandas as pd
import pytest

import tuq


def run_cli(cli, tmp_path, source, *options):
    out = tmp_path / "clustered.csv"
    subprocess.run(
        [cli, "cluster", "-i", str(source), "-o", str(tmp_path / "result.json"), "--stats",
         "--buildings", str(tmp_path / "buildings.csv"), *options],
        check=True, capture_output=True, env={"NO_COLOR": "1", "TUQ_LOG": "warn"},
    )
    stats = json.loads((tmp_path / "result.stats.json").read_text())
    table = pd.read_csv(tmp_path / "buildings.csv", dtype={"building_id": str},
                        keep_default_na=False, na_values=[""], float_precision="round_trip")
    return stats, table.set_index("building_id")


def assert_same_figures(analysis, table):
    assert list(analysis.buildings.index) == list(table.index)
    np.testing.assert_array_equal(analysis.ratings.to_numpy(), table["cluster_number"].to_numpy())
    for name in ("annual_kwh", "winter_summer_ratio", "silhouette", "distance_to_centre",
                 "distance_to_next"):
        # The table writes the shortest text that reads back as the same double.
        np.testing.assert_array_equal(analysis.buildings[name].to_numpy(),
                                      table[name].to_numpy(dtype=float), err_msg=name)


@pytest.mark.parametrize("clusters, profile", [(4, "size"), (5, "shape"), (3, "size")])
def test_example_file(cli, examples, tmp_path, clusters, profile):
    source = examples / "buildings.csv"
    stats, table = run_cli(cli, tmp_path, source, "-c", str(clusters), "--profile", profile)
    analysis = tuq.analyse(tuq.read_csv(source), clusters, profile=profile)
    assert analysis.silhouette == stats["quality_metrics"]["silhouette_score"]
    assert_same_figures(analysis, table)
    # The estimator's labels are the ratings less one.
    frame = tuq.read_csv(source)
    labels = tuq.ProfileKMeans(clusters, profile=profile).fit(frame).labels_
    np.testing.assert_array_equal(labels + 1, analysis.ratings.to_numpy())


def test_generated_readings(cli, tmp_path):
    # Hourly readings of 60 buildings in three kinds of day, written in the long layout and
    # summed into months by both.
    rng = np.random.default_rng(3)
    hours = pd.date_range("2024-01-01", "2024-12-31 23:00", freq="h")
    rows = []
    for b in range(60):
        kind = b % 3
        base = 1.0 + kind * 2.0 + rng.uniform(0, 0.5)
        season = 1.0 + 0.5 * np.cos((hours.dayofyear.to_numpy() / 366.0 + kind / 3.0) * 2 * math.pi)
        values = np.round(base * season + rng.uniform(0, 0.2, len(hours)), 3)
        rows.append(pd.DataFrame({"meter": f"M{b:03d}", "time": hours.strftime("%Y-%m-%dT%H:%M"),
                                  "kwh": values}))
    source = tmp_path / "readings.csv"
    pd.concat(rows).to_csv(source, index=False)
    stats, table = run_cli(cli, tmp_path, source, "-c", "3", "--layout", "long")
    frame = tuq.read_csv(source, layout="long")
    analysis = tuq.analyse(frame, 3)
    assert analysis.silhouette == stats["quality_metrics"]["silhouette_score"]
    assert_same_figures(analysis, table)
