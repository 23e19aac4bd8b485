#!/usr/bin/env python3
"""The clustering pipeline of `tuq_cli cluster`, written with scikit-learn, to time side by side.

Same steps and thresholds: columns without variance dropped, annual_consumption and
avg_monthly_consumption dropped (when the file has month columns), columns correlating
|r| > 0.975 with an earlier column dropped, standardised, PCA to 90 % of the variance (at least
5 components when there are 5 or more features), K-means with 6 clusters, k-means++, 10 runs,
seed 42, then the exact silhouette score. One difference: scikit-learn's K-means is Euclidean
only, where tuq_cli uses the Chebyshev distance, so the labels (and the score) differ.

Prints one line of results to standard output and the stage timings to standard error.
"""

import argparse
import re
import sys
import time

import numpy as np
from sklearn.cluster import KMeans
from sklearn.decomposition import PCA
from sklearn.metrics import silhouette_score
from sklearn.preprocessing import StandardScaler

MIN_SPREAD = 1e-10
CORRELATION_LIMIT = 0.975
DERIVED = ("annual_consumption", "avg_monthly_consumption")
MONTH = re.compile(r"(0[1-9]|1[0-2])-")


def kept_columns(x, names):
    std = x.std(axis=0)
    candidates = [j for j in range(len(names)) if std[j] > MIN_SPREAD]
    removed = set()
    if any(MONTH.match(n) for n in names):
        removed.update(j for j in candidates if names[j] in DERIVED)
    r = np.corrcoef(x[:, candidates], rowvar=False)
    # Like tuq_cli, a column is compared with every earlier column that has variance, including
    # one dropped a step before (in the 20,000-row file, peak_consumption goes only for its
    # correlation with annual_consumption).
    for a in range(len(candidates)):
        for b in range(a + 1, len(candidates)):
            if abs(r[a, b]) > CORRELATION_LIMIT:
                removed.add(candidates[b])
    return [j for j in candidates if j not in removed]


def component_count(ratios, features):
    count = int(np.searchsorted(np.cumsum(ratios), 0.9 * ratios.sum())) + 1
    if features >= 5:
        count = max(count, 5)
    return min(count, len(ratios))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("input")
    p.add_argument("--clusters", type=int, default=6)
    p.add_argument("--no-silhouette", action="store_true", help="skip the silhouette score")
    args = p.parse_args()

    clock = time.perf_counter()
    stages = []

    def stage(name):
        nonlocal clock
        now = time.perf_counter()
        stages.append(f"{name} {now - clock:.2f} s")
        clock = now

    with open(args.input, encoding="utf-8") as f:
        names = f.readline().rstrip("\r\n").split(",")[1:]
    x = np.loadtxt(args.input, delimiter=",", skiprows=1, usecols=range(1, len(names) + 1),
                   ndmin=2)
    stage("load")
    kept = kept_columns(x, names)
    z = StandardScaler().fit_transform(x[:, kept])
    stage("prepare")
    pca = PCA(svd_solver="full").fit(z)
    count = component_count(pca.explained_variance_ratio_, len(kept))
    reduced = pca.transform(z)[:, :count]
    stage("pca")
    km = KMeans(n_clusters=args.clusters, n_init=10, init="k-means++", random_state=42)
    labels = km.fit_predict(reduced)
    stage("kmeans")
    score = None if args.no_silhouette else silhouette_score(reduced, labels)
    stage("silhouette")

    print(f"rows={len(x)} features={len(kept)} components={count} "
          f"kmeans_iterations={km.n_iter_} silhouette="
          + ("skipped" if score is None else f"{score:.4f}"))
    print("sklearn stages: " + ", ".join(stages), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
