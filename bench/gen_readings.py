#!/usr/bin/env python3
"""Generate synthetic meter readings in one of four layouts, from one set of readings.

Every building gets a reading every --interval minutes over --days days from
2024-01-01, drawn from one of three daily shapes (office hours, evening peak,
flat) at a log-normal size with a mild season and noise. The same --seed and
options give the same readings whatever the layout, so a long, a slots, a
columns and a wide file written with the same options describe the same
buildings:

  long     building_id,timestamp,channel,kwh        one reading a row
  slots    customer,category,date,0:30,...,0:00     one building-day a row
  columns  timestamp,channel,B0001,B0002,...        one time a row
  wide     building_id,01-2024,...                  the expected monthly table

--truth writes the table a reader must make of the readings (month sums, a
month with readings for less than --min-coverage of its time empty), computed
here directly from the readings; --labels writes each building's daily shape.
Standard library only.
"""

import argparse
import datetime
import math
import random
import sys
from collections import Counter

SHAPES = {
    # kWh per hour relative to the building's size, hours 0..23
    "office": [0.2] * 7 + [0.6] + [1.6] * 10 + [0.6] + [0.25] * 5,
    "evening": [0.35] * 6 + [0.6, 0.8, 0.5] + [0.3] * 8 + [1.2, 1.8, 1.9, 1.6, 1.0, 0.6, 0.4],
    "flat": [1.0] * 24,
}
SHAPE_NAMES = ["office", "evening", "flat"]
START = datetime.date(2024, 1, 1)
CHUNK = 20000


def _parse_args(argv):
    p = argparse.ArgumentParser(prog="gen_readings.py", description=__doc__.split("\n\n")[0])
    p.add_argument("--layout", choices=["long", "slots", "columns", "wide"], required=True)
    p.add_argument("--buildings", type=int, required=True)
    p.add_argument("--seed", type=int, required=True)
    p.add_argument("--days", type=int, default=366, help="days from 2024-01-01 (default 366)")
    p.add_argument("--interval", type=int, default=30,
                   help="minutes between readings, dividing a day (default 30)")
    p.add_argument("--missing-rate", type=float, default=0.0,
                   help="share of readings written as missing (empty or NA)")
    p.add_argument("--gap", action="store_true",
                   help="every third building has no readings on 1-8 February, so that "
                        "month is under the coverage")
    p.add_argument("--channel", action="store_true",
                   help="add a second channel (long, columns: channel=export; slots: "
                        "category=CL) that a --filter leaves out")
    p.add_argument("--shuffle", action="store_true", help="long: rows in random order")
    p.add_argument("--repeats", type=int, default=0,
                   help="long: this many rows at the end repeat an earlier reading's "
                        "building and time with another value")
    p.add_argument("--interval-end", action="store_true",
                   help="a time labels the end of its interval (slots: headers 0:30..0:00)")
    p.add_argument("--title", action="store_true", help="slots: a title line above the header")
    p.add_argument("--min-coverage", type=float, default=0.9, help="for --truth and wide")
    p.add_argument("--out", metavar="FILE", help="output file (default: standard output)")
    p.add_argument("--truth", metavar="FILE", help="also write the expected monthly table")
    p.add_argument("--labels", metavar="FILE", help="also write building_id,shape")
    a = p.parse_args(argv)
    if a.buildings < 1 or a.days < 1 or a.interval < 1 or 1440 % a.interval != 0:
        p.error("--buildings and --days must be positive and --interval divide 1440")
    return a


class Buildings:
    """The readings, building by building, made on demand so that big files stream."""

    def __init__(self, a):
        self.a = a
        rng = random.Random(a.seed)
        self.ids = ["B%04d" % (i + 1) for i in range(a.buildings)]
        self.shape = [SHAPE_NAMES[rng.randrange(3)] for _ in self.ids]
        self.size = [math.exp(rng.gauss(0.0, 0.8)) for _ in self.ids]
        self.slots = 1440 // a.interval

    def readings(self, b, channel=0):
        """[(start minute since START, text)] for every reading; text '' = missing."""
        a = self.a
        rng = random.Random("%d/%d/%d" % (a.seed, b, channel))
        hours = SHAPES[self.shape[b]]
        scale = self.size[b] * a.interval / 60.0 * (0.3 if channel else 1.0)
        out = []
        for d in range(a.days):
            date = START + datetime.timedelta(days=d)
            if a.gap and channel == 0 and b % 3 == 0 and date.month == 2 and date.day <= 8:
                continue
            season = 1.0 + 0.2 * math.cos(2 * math.pi * (date.month - 1) / 12.0)
            for s in range(self.slots):
                m = s * a.interval
                if a.missing_rate and rng.random() < a.missing_rate:
                    out.append((d * 1440 + m, ""))
                    continue
                v = scale * hours[m // 60] * season * (1.0 + 0.1 * rng.uniform(-1, 1))
                out.append((d * 1440 + m, "%.3f" % v))
        return out


def stamp(minute, sep="T", seconds=True):
    t = datetime.datetime(2024, 1, 1) + datetime.timedelta(minutes=minute)
    return t.strftime("%Y-%m-%d" + sep + ("%H:%M:%S" if seconds else "%H:%M"))


def write_long(out, a, g):
    shift = a.interval if a.interval_end else 0
    rows = []
    keep = a.shuffle or a.repeats
    rng = random.Random("%d/rows" % a.seed)
    out.write("building_id,timestamp,channel,kwh\n")
    for b, ident in enumerate(g.ids):
        for channel in ([0, 1] if a.channel else [0]):
            name = "export" if channel else "import"
            for m, text in g.readings(b, channel):
                cell = text if text or rng.random() < 0.5 else "NA"
                rows.append("%s,%s,%s,%s\n" % (ident, stamp(m + shift), name, cell))
        if not keep and len(rows) >= CHUNK:
            out.write("".join(rows))
            rows = []
    if a.shuffle:
        rng.shuffle(rows)
    extra = []
    for _ in range(a.repeats):  # later rows: the first reading of a time is the one kept
        first = rows[rng.randrange(len(rows))].split(",")
        extra.append("%s,%s,%s,%.3f\n" % (first[0], first[1], first[2], 999.0))
    out.write("".join(rows + extra))


def write_slots(out, a, g):
    names = []
    for s in range(g.slots):
        m = s * a.interval + (a.interval if a.interval_end else 0)
        names.append("%d:%02d" % ((m // 60) % 24, m % 60))
    if a.title:
        out.write("Synthetic half-hourly readings (kWh),,,\n")
    out.write("customer,category,date," + ",".join(names) + "\n")
    rows = []
    for b, ident in enumerate(g.ids):
        for channel in ([0, 1] if a.channel else [0]):
            by_day = {}
            for m, text in g.readings(b, channel):
                by_day.setdefault(m // 1440, [""] * g.slots)[(m % 1440) // a.interval] = text
            for d in sorted(by_day):
                date = START + datetime.timedelta(days=d)
                rows.append("%s,%s,%s,%s\n" % (ident, "CL" if channel else "GC",
                                               date.strftime("%d/%m/%Y"), ",".join(by_day[d])))
        if len(rows) >= CHUNK:
            out.write("".join(rows))
            rows = []
    out.write("".join(rows))


def write_columns(out, a, g):
    shift = a.interval if a.interval_end else 0
    out.write("timestamp,channel," + ",".join(g.ids) + "\n")
    for channel in ([0, 1] if a.channel else [0]):
        cells = {}
        for b in range(len(g.ids)):
            for m, text in g.readings(b, channel):
                cells.setdefault(m, [""] * len(g.ids))[b] = text
        rows = ["%s,%s,%s\n" % (stamp(m + shift, " ", False), "export" if channel else "import",
                                ",".join(cells[m])) for m in sorted(cells)]
        out.write("".join(rows))


def truth(a, g):
    """(month columns, [(id, [sum or None])]) as a reader must make them."""
    table = []
    months = set()
    for b, ident in enumerate(g.ids):
        readings = g.readings(b, 0)
        minutes = sorted(m for m, _ in readings)
        steps = Counter(y - x for x, y in zip(minutes, minutes[1:]))
        step = min(steps, key=lambda s: (-steps[s], s)) if steps else 0
        sums, counts = {}, {}
        for m, text in readings:
            if not text:
                continue
            date = START + datetime.timedelta(days=m // 1440)
            key = (date.year, date.month)
            sums[key] = sums.get(key, 0.0) + float(text)
            counts[key] = counts.get(key, 0) + 1
        months.update(sums)
        values = {}
        for key, n in counts.items():
            nxt = datetime.date(key[0] + key[1] // 12, key[1] % 12 + 1, 1)
            days = (nxt - datetime.date(key[0], key[1], 1)).days
            if step and n / (days * 1440.0 / step) >= a.min_coverage:
                values[key] = sums[key]
        table.append((ident, values))
    columns = sorted(months)
    rows = [(ident, [v.get(c) for c in columns]) for ident, v in table if v]
    return ["%02d-%04d" % (m, y) for y, m in columns], rows


def write_table(out, columns, rows):
    out.write("building_id," + ",".join(columns) + "\n")
    for ident, values in rows:
        out.write(ident + "," + ",".join("" if v is None else repr(v) for v in values) + "\n")


def main(argv=None):
    a = _parse_args(argv)
    g = Buildings(a)
    out = open(a.out, "w", newline="", buffering=1 << 20) if a.out else sys.stdout
    try:
        if a.layout == "wide":
            write_table(out, *truth(a, g))
        else:
            {"long": write_long, "slots": write_slots, "columns": write_columns}[a.layout](
                out, a, g)
    finally:
        if a.out:
            out.close()
    if a.truth:
        with open(a.truth, "w", newline="") as f:
            write_table(f, *truth(a, g))
    if a.labels:
        with open(a.labels, "w", newline="") as f:
            f.write("building_id,shape\n")
            for ident, shape in zip(g.ids, g.shape):
                f.write("%s,%s\n" % (ident, shape))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        sys.exit(0)
