#!/usr/bin/env python3
"""Score the program's clusters of planted readings against their truth.

For every readings file (made by gen_planted.py) and every profile in PROFILES:
runs `tuq_cli cluster --layout long --profile NAME -c K` at the planted K and
reads its labels from the --buildings table, builds the profile's features in
Python from the same readings and clusters them with scikit-learn K-means
(k-means++, n_init=10, random_state=42); prints one markdown table row per
file and profile with the adjusted Rand index (ARI) of both against the truth.

The readings are read as the program reads them: a repeated building and clock
time keeps its first reading (the zone offset is ignored, so the hour that
happens twice on the autumn daylight-saving day is read once), a missing cell
is no reading, readings are summed into their hour of the day first, and a
month whose readings cover less than 90 % of its half hours is missing.
A feature a building lacks is filled with the mean of the buildings that have
it, as the program fills a missing cell.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd
from sklearn.cluster import KMeans
from sklearn.metrics import adjusted_rand_score

MIN_COVERAGE = 0.9
READINGS_A_DAY = 48


class Readings:
    """One file's readings, reduced to hour-of-day sums per building and day."""

    def __init__(self, path):
        frame = pd.read_csv(path, dtype={"building_id": str, "timestamp": str},
                            na_values=["NA", ""], keep_default_na=False)
        frame["clock"] = frame["timestamp"].str.slice(0, 16)
        frame = frame.drop_duplicates(["building_id", "clock"], keep="first")
        frame = frame.dropna(subset=["kwh"])
        frame["date"] = frame["clock"].str.slice(0, 10)
        frame["hour"] = frame["clock"].str.slice(11, 13).astype(int)
        dates = pd.to_datetime(pd.Series(frame["date"].unique()))
        info = pd.DataFrame({"date": dates.dt.strftime("%Y-%m-%d"), "month": dates.dt.month,
                             "weekend": dates.dt.dayofweek >= 5,
                             "days_in_month": dates.dt.days_in_month})
        # Readings per building, day and hour: the hour's sum and how many readings made it.
        hourly = frame.groupby(["building_id", "date", "hour"], sort=False)["kwh"].agg(
            ["sum", "count"]).reset_index()
        self.hourly = hourly.merge(info, on="date", how="left")
        self.order = list(dict.fromkeys(frame["building_id"]))  # order of first appearance


def normalised(table, order):
    """Rows of `table` (building x feature, NaN = missing) over the row's own mean, then a
    missing feature filled with the mean of the buildings that have it."""
    table = table.reindex(order)
    table = table.div(table.mean(axis=1, skipna=True), axis=0)
    return table.fillna(table.mean(axis=0)).to_numpy(dtype=float)


def daily_features(r):
    """Each building's mean hour-of-day profile over its own mean hour (24 values)."""
    mean = r.hourly.groupby(["building_id", "hour"])["sum"].mean().unstack("hour")
    return normalised(mean, r.order)


def shape_features(r):
    """Each building's 12 month sums over their mean; a month under the coverage missing."""
    grouped = r.hourly.groupby(["building_id", "month"])
    sums = grouped["sum"].sum().unstack("month")
    counts = grouped["count"].sum().unstack("month")
    days = r.hourly.groupby("month")["days_in_month"].first()
    coverage = counts / (days * READINGS_A_DAY)
    return normalised(sums.where(coverage >= MIN_COVERAGE), r.order)


def month_hour_features(r):
    """Typical days: mean kWh per month and hour (288 values) over the building's mean."""
    mean = r.hourly.groupby(["building_id", "month", "hour"])["sum"].mean().unstack(
        ["month", "hour"])
    return normalised(mean, r.order)


def season_day_hour_features(r):
    """Typical days: mean kWh per season (Dec-Feb, Mar-May, ...), weekday / weekend and hour
    (192 values) over the building's mean."""
    hourly = r.hourly.assign(season=(r.hourly["month"] % 12) // 3)
    mean = hourly.groupby(["building_id", "season", "weekend", "hour"])["sum"].mean().unstack(
        ["season", "weekend", "hour"])
    return normalised(mean, r.order)


# Profile name, the program's --profile (None: the program has no such profile yet), features.
PROFILES = [
    ("shape", "shape", shape_features),
    ("daily", "daily", daily_features),
    ("typical month x hour", None, month_hour_features),
    ("typical season x day type x hour", None, season_day_hour_features),
]


def truth_of(path):
    truth = pd.read_csv(path, dtype=str)
    return dict(zip(truth["building_id"], truth["group"]))


def program_labels(tuq, readings, profile, k, scratch):
    """The program's cluster of every building (0: left out of the clustering)."""
    table = os.path.join(scratch, "buildings.csv")
    env = dict(os.environ, NO_COLOR="1", TUQ_LOG="warn")
    subprocess.run([tuq, "cluster", "-i", readings, "--layout", "long", "--profile", profile,
                    "-c", str(k), "-o", os.path.join(scratch, "result.json"),
                    "--buildings", table], check=True, env=env, stdout=subprocess.DEVNULL)
    labels = pd.read_csv(table, dtype={"building_id": str})
    return dict(zip(labels["building_id"], labels["cluster_number"]))


def ari(truth, labels):
    ids = sorted(truth)
    return adjusted_rand_score([truth[i] for i in ids], [labels.get(i, -1) for i in ids])


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--tuq", required=True, help="the tuq_cli binary")
    p.add_argument("--set", nargs=3, action="append", metavar=("K", "READINGS", "TRUTH"),
                   required=True, help="a planted set: its group count, readings and truth")
    p.add_argument("--profiles", help="comma-separated profile names (default: every one)")
    a = p.parse_args(argv)
    chosen = [x for x in PROFILES if not a.profiles or x[0] in a.profiles.split(",")]
    print("| planted groups | profile | features | tuq_cli ARI | scikit-learn ARI |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as scratch:
        for k, readings, truth_path in a.set:
            truth = truth_of(truth_path)
            data = Readings(readings)
            for name, profile, features in chosen:
                x = features(data)
                sk = KMeans(n_clusters=int(k), init="k-means++", n_init=10,
                            random_state=42).fit_predict(x)
                sk_ari = ari(truth, dict(zip(data.order, sk)))
                ours = "—"
                if profile:
                    ours = "%.3f" % ari(truth, program_labels(a.tuq, readings, profile, k, scratch))
                print("| %s | %s | %d | %s | %.3f |" % (k, name, x.shape[1], ours, sk_ari),
                      flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
