#!/usr/bin/env python3
"""Time of one `cluster` run on P machines, from the stage times of one process measured on this
machine (bench/mpi_scale.sh) and the bytes each process sends.

What a group of P processes does (one process a machine, each machine like this one):
  - each process reads 1/P of the input, then every process receives the other shares
    (an all-gather: S (P-1)/P bytes in, as many out) and parses the whole input;
  - every process keeps 1/P of the table's rows; the stages that read the table (features,
    PCA, ratings, correlations) pass their sums from process to process in rank order, so
    together they take one process's time over the whole table, whatever P; each process
    projects and keeps its own reduced rows; the identifiers go to the first for the
    documents, which it writes alone;
  - K-means: every process seeds and fits all ten runs on its own rows (1/P of the work), and
    passes the seeding's distance sums and each pass's centre sums on in rank order (about
    1,400 passed sums a run at 10M, each P - 1 messages and a broadcast); the labels then go
    to every process (4 bytes a row);
  - silhouette: the sampled rows are gathered from their holders; for the exact score the
    reduced rows go to every process (40 bytes a row), each sums the distances of n / P rows to
    all n rows (n^2 / P distances), and the coefficients are gathered (9 bytes a row).
Network: bandwidth B and latency a per message; a ring all-gather costs (P - 1) messages.

Usage: mpi_model.py LOAD FEATURES PCA KMEANS_SEED KMEANS_FIT SIL100K RATINGS WRITE BYTES
  (seconds of one process at 10M rows; SIL100K the 100,000-row sampled silhouette, computed
  once per pair; BYTES the input's size at 10M rows)
"""
import math
import sys

load, features, pca, seed, fit, sil100k, ratings, write, size10m = map(float, sys.argv[1:10])
bandwidth = 10e9 / 8  # 10 Gb/s
latency = 50e-6
# Agrees and gathers of one run, each a ring of P - 1 messages, and the 14 sums passed from
# process to process (P - 1 messages each, then a broadcast).
collectives = 30 + 2 * 14
# K-means' passed sums and gathers (counted in the debug lines of the 10M run: 1,179 centre
# sums, 50 seeding sums and 50 draws, 60 seeding rows, 10 scores).
kmeans_collectives = 1350
# Distances a second of one process: the sampled score takes each of its pairs once.
rate = 1e5 * 1e5 / 2 / sil100k


def predict(n, machines, exact):
    scale = n / 1e7
    size = size10m * scale
    replicated = (load + features + pca + ratings + write) * scale
    exchange = size * (machines - 1) / machines / bandwidth
    # The labels to every process (4 bytes a row), every identifier to the first (its bytes and
    # a length: about 17 bytes a row for these inputs), and for the exact score the reduced
    # rows to every process (40 bytes a row).
    exchange += (4 + 17 + (40 if exact else 0)) * n * (machines - 1) / machines / bandwidth
    hops = machines - 1 + math.ceil(math.log2(machines)) if machines > 1 else 0
    kmeans = (seed + fit) * scale / machines + kmeans_collectives * hops * latency
    scored = n if exact else 1e5
    # One process takes each pair once while its sums fit 1 GiB (6 clusters: 2.8M rows);
    # a group takes every pair from both sides, split over the processes.
    once = machines == 1 and scored * 6 * 64 <= 2**30
    distances = scored * scored / (2 if once else machines)
    silhouette = distances / rate + 9 * scored * (machines - 1) / machines / bandwidth
    network = collectives * (machines - 1) * latency
    return replicated + exchange + kmeans + silhouette + network


def show(seconds):
    if seconds >= 3600:
        return f"{seconds / 3600:.1f} h"
    if seconds >= 120:
        return f"{seconds / 60:.0f} min"
    return f"{seconds:.0f} s"


print("| Machines | 10M, sampled score | 10M, exact score | 100M, sampled score | 100M, exact score |")
print("|---|---|---|---|---|")
for machines in (1, 2, 4, 8, 16, 32, 64):
    cells = [show(predict(n, machines, exact)) for n in (1e7, 1e8) for exact in (False, True)]
    print(f"| {machines} | " + " | ".join(cells) + " |")
