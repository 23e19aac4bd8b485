#!/usr/bin/env python3
"""The Python module against scikit-learn: the exact silhouette and K-means at 20k and 100k
buildings, time and peak memory of each call.

Data: bench/gen_buildings.py --rows N --seed 1 (17 value columns), read with tuq.read_csv.
Silhouette: the same float64 array and the same labels (the module's 6 clusters) handed to
tuq.silhouette_score and sklearn.metrics.silhouette_score (both Euclidean, every pair). The
array is the standardised table projected onto its first 5 principal components, the space the
program scores in (`--dims 17` scores the 17 standardised columns instead). K-means: tuq.ProfileKMeans(6) on the table (the program's whole
clustering: standardising, pruning, PCA, 10 Chebyshev runs) against sklearn.cluster.KMeans(6,
n_init=10) on the standardised array (Lloyd, Euclidean): the same question asked of each
library's own K-means, not the same algorithm.

Each call runs in a fresh process; its peak is the process's largest resident set during the
call (VmHWM, reset just before it) less the resident set just before it (data read, libraries
imported). Run with the system's
python3 and the module on PYTHONPATH (build/python) or installed:
    PYTHONPATH=build/python /usr/bin/python3 bench/python_module.py [--rows 20000 100000]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = ["tuq_silhouette", "sklearn_silhouette", "tuq_kmeans", "sklearn_kmeans"]


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak():
    """Starts the peak resident set (VmHWM) again from the current one."""
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
    except OSError:
        pass


def prepare(path, dims):
    """The standardised array K-means clusters, the array and the labels both silhouettes
    score, saved beside the data."""
    import numpy as np
    import tuq

    frame = tuq.read_csv(path)
    values = frame.to_numpy()
    X = (values - values.mean(axis=0)) / values.std(axis=0)
    np.save(path + ".X.npy", X)
    if dims < X.shape[1]:
        centred = X - X.mean(axis=0)
        axes = np.linalg.svd(centred, full_matrices=False)[2][:dims]
        X = centred @ axes.T
    np.save(path + ".scored.npy", np.ascontiguousarray(X))
    np.save(path + ".labels.npy", tuq.ProfileKMeans(6).fit(frame).labels_)


def run_case(case, path):
    import numpy as np
    import tuq

    frame = tuq.read_csv(path)
    X = np.ascontiguousarray(np.load(path + ".X.npy"))
    scored = np.ascontiguousarray(np.load(path + ".scored.npy"))
    labels = np.load(path + ".labels.npy")
    if case.startswith("sklearn"):
        from sklearn.cluster import KMeans
        from sklearn.metrics import silhouette_score
    # Reading the data is not the call's: its peak is the growth of the resident set past
    # the one just before the call.
    before = status_kib("VmRSS")
    reset_peak()
    start = time.perf_counter()
    if case == "tuq_silhouette":
        value = tuq.silhouette_score(scored, labels)
    elif case == "sklearn_silhouette":
        value = float(silhouette_score(scored, labels))
    elif case == "tuq_kmeans":
        value = tuq.ProfileKMeans(6).fit(frame).inertia_
    else:
        value = float(KMeans(6, n_init=10, random_state=42).fit(X).inertia_)
    seconds = time.perf_counter() - start
    return {"seconds": seconds, "peak_mib": max(status_kib("VmHWM") - before, 0) / 1024, "value": value}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rows", type=int, nargs="+", default=[20000, 100000])
    parser.add_argument("--dims", type=int, default=5,
                        help="principal components the silhouettes score (17: every column)")
    parser.add_argument("--case", choices=CASES + ["prepare"], help=argparse.SUPPRESS)
    parser.add_argument("--data", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.case == "prepare":
        prepare(args.data, args.dims)
        return
    if args.case:
        print(json.dumps(run_case(args.case, args.data)))
        return
    print("| Rows | Call | tuq | scikit-learn | Time ratio | Peak ratio |")
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as scratch:
        for rows in args.rows:
            path = os.path.join(scratch, f"buildings_{rows}.csv")
            subprocess.run([sys.executable, os.path.join(HERE, "gen_buildings.py"), "--rows",
                            str(rows), "--seed", "1", "--out", path], check=True)
            subprocess.run([sys.executable, __file__, "--case", "prepare", "--data", path,
                            "--dims", str(args.dims)], check=True)
            got = {}
            for case in CASES:
                out = subprocess.run([sys.executable, __file__, "--case", case, "--data", path],
                                     check=True, capture_output=True, text=True)
                got[case] = json.loads(out.stdout.strip().splitlines()[-1])
            for call in ("silhouette", "kmeans"):
                ours, theirs = got[f"tuq_{call}"], got[f"sklearn_{call}"]
                print(f"| {rows} | {call} | {ours['seconds']:.2f} s, {ours['peak_mib']:.0f} MiB "
                      f"| {theirs['seconds']:.2f} s, {theirs['peak_mib']:.0f} MiB "
                      f"| x{theirs['seconds'] / ours['seconds']:.1f} "
                      f"| x{theirs['peak_mib'] / max(ours['peak_mib'], 1):.1f} |", flush=True)
            print(f"<!-- {rows}: silhouettes {got['tuq_silhouette']['value']!r} / "
                  f"{got['sklearn_silhouette']['value']!r} -->", flush=True)


if __name__ == "__main__":
    main()
