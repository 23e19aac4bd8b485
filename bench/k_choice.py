#!/usr/bin/env python3
"""How often a sweep's recommended k is the planted one.

Reads the sweep documents that bench/k_choice.sh wrote (one per planted set,
seed and profile) and prints markdown tables:
- on the tuning seeds, for every stability bar tried, how many sets the rule
  "highest silhouette among the k whose stability reaches the bar" would find
  the planted k in (the bar the program uses is chosen from this table);
- on the held-out seeds, per planted k and profile, the k the program
  recommended and the k of the highest silhouette alone.
Standard library only.
"""

import argparse
import json
from collections import defaultdict

BARS = [0.5, 0.6, 0.7, 0.8, 0.85, 0.9, 0.92, 0.94, 0.96, 0.98]


def rows_of(document):
    return [(r["clusters"], r["silhouette"], r.get("stability")) for r in document["results"]]


def stable_choice(rows, bar):
    """The rule the program applies, at another bar: none when no k is stable enough."""
    best = None
    for k, silhouette, stability in rows:
        if silhouette is None or stability is None or stability < bar:
            continue
        if best is None or silhouette > best[1]:
            best = (k, silhouette)
    return best[0] if best else None


def silhouette_choice(rows):
    best = None
    for k, silhouette, _ in rows:
        if silhouette is not None and (best is None or silhouette > best[1]):
            best = (k, silhouette)
    return best[0] if best else None


def shown(k):
    return "none" if k is None else str(k)


def main():
    p = argparse.ArgumentParser(prog="k_choice.py", description=__doc__.split("\n\n")[0])
    p.add_argument("--tune", required=True, help="comma-separated seeds the bar is tuned on")
    p.add_argument("--report", required=True, help="comma-separated seeds reported")
    p.add_argument("--run", nargs=4, action="append", required=True,
                   metavar=("GROUPS", "SEED", "PROFILE", "SWEEP_JSON"))
    a = p.parse_args()
    tune = {int(s) for s in a.tune.split(",")}
    report = {int(s) for s in a.report.split(",")}
    runs = []
    for groups, seed, profile, path in a.run:
        with open(path) as f:
            runs.append((int(groups), int(seed), profile, json.load(f)))

    tuned = [r for r in runs if r[1] in tune]
    print("Tuning seeds %s: sets where the rule finds the planted k, by stability bar, and "
          "(in brackets) sets where no k clears it" % ",".join(map(str, sorted(tune))))
    print()
    print("| profile | sets | " + " | ".join("%.2f" % b for b in BARS) + " | silhouette alone |")
    print("|---" * (len(BARS) + 3) + "|")
    for profile in sorted({r[2] for r in tuned}) + [None]:
        sets = [r for r in tuned if profile is None or r[2] == profile]
        cells = []
        for b in BARS:
            picks = [stable_choice(rows_of(d), b) for _, _, _, d in sets]
            hits = sum(k == g for k, (g, _, _, _) in zip(picks, sets))
            none = sum(k is None for k in picks)
            cells.append("%d (%d)" % (hits, none) if none else "%d" % hits)
        alone = sum(silhouette_choice(rows_of(d)) == g for g, _, _, d in sets)
        print("| %s | %d | %s | %d |" % (profile or "all", len(sets), " | ".join(cells), alone))
    print()

    print("Held-out seeds %s: recommended k (program) and highest-silhouette k, per seed"
          % ",".join(map(str, sorted(report))))
    print()
    print("| planted k | profile | recommended | found | highest silhouette | found |")
    print("|---|---|---|---|---|---|")
    cells = defaultdict(list)
    for groups, seed, profile, document in sorted(runs, key=lambda r: (r[0], r[2], r[1])):
        if seed in report:
            cells[(groups, profile)].append(
                (document.get("recommended_clusters"), silhouette_choice(rows_of(document))))
    total = found = found_alone = 0
    for (groups, profile), picks in sorted(cells.items()):
        ours = sum(k == groups for k, _ in picks)
        alone = sum(k == groups for _, k in picks)
        total += len(picks)
        found += ours
        found_alone += alone
        print("| %d | %s | %s | %d/%d | %s | %d/%d |" % (
            groups, profile, ", ".join(shown(k) for k, _ in picks), ours, len(picks),
            ", ".join(shown(k) for _, k in picks), alone, len(picks)))
    print("| all | | | %d/%d | | %d/%d |" % (found, total, found_alone, total))


if __name__ == "__main__":
    main()
