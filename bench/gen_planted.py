#!/usr/bin/env python3
"""Generate a year of half-hourly meter readings with planted load-shape groups.

Each building belongs to one group, a load shape over the day, the week and the
year; its readings are that shape with the building's own twist (when its day
starts and ends, how strong its peak is), a log-normal size and noise. The
truth file says which group each building was drawn from, so a clustering of
the readings can be scored against it (adjusted Rand index).

Groups, in the order --groups takes them (3: the first three, 5: the first
five, 8: all):

  office    weekday daytime plateau, low nights and weekends
  home      morning bump and evening peak, higher in winter
  always    24/7 site: flat day and week
  storage   night storage heating: heavy nights in winter, little in summer
  school    weekday daytime in term time only (holidays look like weekends)
  cooling   daytime load that grows with the summer heat
  shop      trade every day until the evening, Saturday busiest, December peak
  nightwork night-shift industry: heavy weekday nights, light days

The file is written in the long layout (building_id,timestamp,kwh; read with
`tuq_cli cluster --layout long`), in local time like Europe/London: times carry
their offset (+00:00 in winter, +01:00 in summer), 31 March 2024 has no
01:00-01:59 and 27 October 2024 has it twice (the second time at +00:00).
Data faults a real export has: missing days in runs (gaps), single readings
missing (an empty cell or NA), and repeated rows (the same building and time
again, sometimes with another value; a reader keeps the first).

Standard library and numpy; the same --seed and options give the same bytes.
"""

import argparse
import datetime
import math
import sys

import numpy as np

GROUPS = ["office", "home", "always", "storage", "school", "cooling", "shop", "nightwork"]
YEAR = 2024
START = datetime.date(YEAR, 1, 1)
DAYS = 366
SLOTS = 48  # half hours a day
SPRING_FORWARD = datetime.date(YEAR, 3, 31)  # local 01:00-01:59 does not happen
FALL_BACK = datetime.date(YEAR, 10, 27)  # local 01:00-01:59 happens twice
# School holidays (inclusive) and bank holidays, England-like.
SCHOOL_HOLIDAYS = [
    ((1, 1), (1, 5)), ((2, 12), (2, 16)), ((3, 29), (4, 12)), ((5, 27), (5, 31)),
    ((7, 23), (9, 3)), ((10, 28), (11, 1)), ((12, 20), (12, 31)),
]
BANK_HOLIDAYS = [(1, 1), (3, 29), (4, 1), (5, 6), (5, 27), (8, 26), (12, 25), (12, 26)]


def _parse_args(argv):
    p = argparse.ArgumentParser(prog="gen_planted.py", description=__doc__.split("\n\n")[0])
    p.add_argument("--groups", type=int, choices=[3, 5, 8], required=True)
    p.add_argument("--buildings", type=int, default=300)
    p.add_argument("--seed", type=int, required=True)
    p.add_argument("--noise", type=float, default=0.15,
                   help="spread of the per-reading noise (log-normal sigma, default 0.15)")
    p.add_argument("--out", metavar="FILE", required=True, help="the readings (long layout)")
    p.add_argument("--truth", metavar="FILE", required=True, help="building_id,group")
    a = p.parse_args(argv)
    if a.buildings < a.groups:
        p.error("--buildings must be at least --groups")
    return a


class Calendar:
    """Per day of the year: month, weekday, season weights and the kinds of day."""

    def __init__(self):
        dates = [START + datetime.timedelta(days=d) for d in range(DAYS)]
        self.dates = dates
        self.month = np.array([d.month for d in dates])
        self.weekday = np.array([d.weekday() for d in dates])  # 0 = Monday
        bank = np.array([(d.month, d.day) in BANK_HOLIDAYS for d in dates])
        self.workday = (self.weekday < 5) & ~bank
        in_holiday = np.array([any(a <= (d.month, d.day) <= b for a, b in SCHOOL_HOLIDAYS)
                               for d in dates])
        self.term_day = self.workday & ~in_holiday
        # 1 at mid-January, 0 at mid-July, and the other way round.
        angle = np.array([2 * math.pi * (d.timetuple().tm_yday - 15) / 366.0 for d in dates])
        self.winter = (1 + np.cos(angle)) / 2
        self.summer = 1 - self.winter


def plateau(hours, start, end, width=0.5):
    """1 between start and end (hours of the day, end may pass midnight), smooth edges."""
    if np.isscalar(end) and end < start:
        return np.maximum(plateau(hours, start, 24.0 + width * 4, width),
                          plateau(hours, -width * 4, end, width))
    rise = 1 / (1 + np.exp(-(hours - start) / (width / 4)))
    fall = 1 / (1 + np.exp((hours - end) / (width / 4)))
    return rise * fall


def bump(hours, centre, spread):
    d = np.minimum(np.abs(hours - centre), 24 - np.abs(hours - centre))
    return np.exp(-0.5 * (d / spread) ** 2)


def group_load(group, cal, rng):
    """Days x 48 half-hours of relative load for one building of `group`."""
    h = (np.arange(SLOTS) + 0.5) / 2.0  # mid-slot hour

    def j(spread):  # the building's own twist: its hours shifted by up to `spread`
        return rng.uniform(-spread, spread)

    amp = rng.uniform(0.8, 1.25)
    base = rng.uniform(0.2, 0.35)
    day = np.ones((DAYS, 1))
    winter, summer = cal.winter[:, None], cal.summer[:, None]
    if group == "office":
        on = plateau(h, 8 + j(1), 18 + j(1))
        work = cal.workday[:, None]
        load = base + amp * on * work * (0.9 + 0.2 * winter)
    elif group == "home":
        shape = 0.6 * bump(h, 7.5 + j(0.5), 1.0) + 1.5 * bump(h, 19 + j(1), 1.8)
        weekend = (cal.weekday >= 5)[:, None]
        load = base + amp * (shape + 0.4 * weekend * plateau(h, 9, 17)) * (0.8 + 0.5 * winter)
    elif group == "always":
        load = (1.0 + 0.05 * bump(h, 14 + j(3), 4)) * (0.95 + 0.1 * winter) * day
    elif group == "storage":
        night = plateau(h, 23.5 + j(0.5), 7 + j(0.5))
        heat = np.clip(winter * 1.4 - 0.3, 0, None)
        load = base + 0.5 * bump(h, 19, 2) + amp * 3.0 * night * heat
    elif group == "school":
        on = plateau(h, 8 + j(0.5), 15.5 + j(0.7))
        load = base * 0.6 + amp * 1.2 * on * cal.term_day[:, None] * (0.85 + 0.3 * winter)
    elif group == "cooling":
        on = plateau(h, 9 + j(1), 18 + j(1))
        heat = np.clip(summer * 1.6 - 0.5, 0, None)
        work = np.where(cal.weekday < 5, 1.0, 0.5)[:, None]
        load = base + amp * on * (0.25 + 1.5 * heat) * work
    elif group == "shop":
        late = np.where(cal.weekday == 6, 16.0, 20.0 + j(1))[:, None]
        early = np.where(cal.weekday == 6, 10.0, 9.0)[:, None]
        on = plateau(h[None, :], early, late)
        trade = np.where(cal.weekday == 5, 1.4, np.where(cal.weekday == 6, 0.8, 1.0))[:, None]
        december = np.where(cal.month == 12, 1.3, 1.0)[:, None]
        load = base + amp * on * trade * december
    elif group == "nightwork":
        # The shift of a weekday night starts the evening before (Sunday to Thursday nights).
        evening = np.isin(cal.weekday, [0, 1, 2, 3, 6])[:, None]
        morning = (cal.weekday < 5)[:, None]
        start = 22 + j(0.5)
        end = 6 + j(0.5)
        load = base + amp * 1.5 * (plateau(h, start, 24.5) * evening + plateau(h, -0.5, end)
                                   * morning)
    else:
        raise ValueError(group)
    return np.broadcast_to(load, (DAYS, SLOTS))


def stamps():
    """Local times of every reading in order: (day, slot, text), DST days included."""
    out = []
    for d in range(DAYS):
        date = START + datetime.timedelta(days=d)
        summer_time = (SPRING_FORWARD < date < FALL_BACK)
        for s in range(SLOTS):
            clock = "%sT%02d:%02d" % (date.isoformat(), s // 2, 30 * (s % 2))
            if date == SPRING_FORWARD:
                if s in (2, 3):
                    continue
                out.append((d, s, clock + ("+01:00" if s >= 4 else "+00:00")))
            elif date == FALL_BACK:
                out.append((d, s, clock + ("+01:00" if s < 4 else "+00:00")))
                if s == 3:  # the same hour again, an hour later in real time
                    out.append((d, 2, "%sT01:00+00:00" % date.isoformat()))
                    out.append((d, 3, "%sT01:30+00:00" % date.isoformat()))
            else:
                out.append((d, s, clock + ("+01:00" if summer_time else "+00:00")))
    return out


def main(argv=None):
    a = _parse_args(argv)
    rng = np.random.default_rng(a.seed)
    cal = Calendar()
    groups = GROUPS[:a.groups]
    planted = [groups[i % len(groups)] for i in range(a.buildings)]
    rng.shuffle(planted)
    times = stamps()
    day_of = np.array([t[0] for t in times])
    slot_of = np.array([t[1] for t in times])
    texts = [t[2] for t in times]
    ids = ["B%04d" % (i + 1) for i in range(a.buildings)]
    with open(a.out, "w", newline="", buffering=1 << 20) as out:
        out.write("building_id,timestamp,kwh\n")
        for b, ident in enumerate(ids):
            load = group_load(planted[b], cal, rng)
            size = math.exp(rng.normal(0.0, 0.8))
            daily = np.exp(rng.normal(0.0, 0.08, DAYS))[:, None]  # weather, occupancy
            noise = np.exp(rng.normal(0.0, a.noise, len(times)))
            kwh = size * 0.5 * (load * daily)[day_of, slot_of] * noise
            # Gaps: runs of days without any reading; single readings missing; repeats.
            absent = np.zeros(DAYS, dtype=bool)
            for _ in range(rng.poisson(1.2)):
                first = int(rng.integers(0, DAYS))
                absent[first:first + int(rng.integers(1, 12))] = True
            keep = ~absent[day_of]
            lost = rng.random(len(times)) < 0.005
            repeat = rng.random(len(times)) < 0.001
            rows = []
            for i in np.flatnonzero(keep):
                cell = ("" if rng.random() < 0.5 else "NA") if lost[i] else "%.3f" % kwh[i]
                row = "%s,%s,%s\n" % (ident, texts[i], cell)
                rows.append(row)
                if repeat[i]:
                    rows.append(row if rng.random() < 0.5 else
                                "%s,%s,%.3f\n" % (ident, texts[i], kwh[i] * 3))
            out.write("".join(rows))
    with open(a.truth, "w", newline="") as f:
        f.write("building_id,group\n")
        for ident, group in zip(ids, planted):
            f.write("%s,%s\n" % (ident, group))
    return 0


if __name__ == "__main__":
    sys.exit(main())
