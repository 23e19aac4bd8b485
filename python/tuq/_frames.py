"""Tables in and out as DataFrames: reading inputs as the program reads them, and the whole
analysis (or the sweep over k) of a table of buildings."""

from dataclasses import dataclass, field
from typing import Optional, Sequence, Tuple

import numpy as np
import pandas as pd

from . import _engine
from ._arrays import engine_values, raise_engine_warnings

# Columns a table of buildings carries that are never features: the identifier, and the
# rating column of an earlier run.
ID_COLUMN = "building_id"
RATING_COLUMN = "cluster_number"


def read_csv(
    path,
    *,
    layout: str = "wide",
    id: Optional[str] = None,
    time: Optional[str] = None,
    value: Optional[str] = None,
    date: Optional[str] = None,
    skip_lines: int = 0,
    filter: Optional[Tuple[str, str]] = None,
    delimiter: str = ",",
    decimal_comma: bool = False,
    time_format: Optional[str] = None,
    interval_label: str = "start",
    min_coverage: float = 0.9,
    period: str = "month",
    holidays: Optional[str] = None,
) -> pd.DataFrame:
    """Reads an input file (or a directory of files) as the program does: one building a row,
    indexed by building_id, NaN for a missing value.

    layout: "wide", "long", "slots" or "columns" (meter readings are summed into the table).
    period: what a table made from readings holds: "month", "hour-of-day" or "typical-days".
    The other arguments are the program's layout options of the same names. The values are
    a view of the engine's table, not a copy.
    """
    ids, columns, values = _engine.read_table(
        str(path), layout, id, time, value, date, int(skip_lines), filter, delimiter,
        bool(decimal_comma), time_format, interval_label, float(min_coverage), period,
        None if holidays is None else str(holidays),
    )
    raise_engine_warnings()
    return pd.DataFrame(
        values, index=pd.Index(ids, name=ID_COLUMN), columns=columns, copy=False
    )


def table_arrays(frame: pd.DataFrame):
    """The identifiers, column names and values of a table of buildings: the identifiers from
    a building_id column or else the index; every other column a value column (text that is
    no number reads as missing, as in a file)."""
    if ID_COLUMN in frame.columns:
        ids = frame[ID_COLUMN].astype(str).tolist()
        frame = frame.drop(columns=[ID_COLUMN])
    else:
        ids = [str(label) for label in frame.index]
    if RATING_COLUMN in frame.columns:
        frame = frame.drop(columns=[RATING_COLUMN])
    numeric = frame.apply(pd.to_numeric, errors="coerce") if not _all_float(frame) else frame
    columns = [str(name) for name in numeric.columns]
    return ids, columns, engine_values(numeric.to_numpy(dtype=np.float64, copy=False))


def _all_float(frame: pd.DataFrame) -> bool:
    return all(np.issubdtype(dtype, np.number) for dtype in frame.dtypes)


def reduces(reduction: Optional[str]) -> bool:
    """Whether the features are projected: "pca" (the program's way), or None / "none"."""
    if reduction == "pca":
        return True
    if reduction is None or reduction == "none":
        return False
    raise ValueError(f"reduction must be 'pca' or None, got {reduction!r}")


def _summary_frame(summary) -> pd.DataFrame:
    rows = []
    for cluster in summary:
        row = {key: cluster[key] for key in ("rating", "size", "mean_cooling",
                                              "peak_cooling_month", "peak_cooling_value")}
        for month, mean in cluster["monthly_pattern"].items():
            row[f"month_{month:02d}"] = mean
        rows.append(row)
    return pd.DataFrame(rows).set_index("rating") if rows else pd.DataFrame()


@dataclass
class Analysis:
    """What `analyse` found: per building its rating (1..k, 0 when not clustered) and figures,
    per rating its summary, the correlation of every column with the ratings, the silhouette,
    the run's details and the model (JSON text, as `cluster --save-model` writes it)."""

    ratings: pd.Series
    buildings: pd.DataFrame
    summary: pd.DataFrame
    correlations: pd.Series
    silhouette: Optional[float]
    details: dict
    model: Optional[str]
    centres: np.ndarray
    objective: float
    iterations: int


def analyse(
    frame: pd.DataFrame,
    n_clusters: int = 5,
    *,
    profile: str = "size",
    sort_by: Optional[str] = None,
    columns: Optional[Sequence[str]] = None,
    silhouette_sample: Optional[int] = None,
    reduction: Optional[str] = "pca",
) -> Analysis:
    """The program's `cluster` run on a table of buildings (as read_csv gives it, or any
    DataFrame of numbers): the same ratings, summaries, correlations, silhouette and figures.
    columns: restrict the features (the program's --columns). reduction: "pca" (the program's)
    or None to cluster the standardised features as they are."""
    ids, names, values = table_arrays(frame)
    selected = None if columns is None else ",".join(columns)
    out = _engine.analyse(values, ids, names, int(n_clusters), profile, sort_by, selected,
                          silhouette_sample, 0, 42, True, reduces(reduction))
    raise_engine_warnings()
    index = pd.Index(out["building_id"], name=ID_COLUMN)
    ratings = pd.Series(out["ratings"], index=index, name="rating")
    buildings = pd.DataFrame({"rating": out["ratings"], **out["figures"]}, index=index)
    correlations = pd.Series(dict(out["correlations"]), name="correlation", dtype=float)
    return Analysis(ratings, buildings, _summary_frame(out["summary"]), correlations,
                    out["silhouette"], out["details"], out["model"], out["centres"],
                    out["objective"], out["iterations"])


@dataclass
class Sweep:
    """What `sweep` found: one row per k (silhouette, objective, cluster sizes and the
    indices), the recommended k, the k each figure prefers, and the recommended clustering's
    summary."""

    table: pd.DataFrame
    recommended: Optional[int]
    preferred: dict
    summary: pd.DataFrame
    details: dict = field(default_factory=dict)


def sweep(
    frame: pd.DataFrame,
    min_clusters: int = 2,
    max_clusters: int = 10,
    *,
    profile: str = "size",
    columns: Optional[Sequence[str]] = None,
    sample: Optional[int] = None,
) -> Sweep:
    """The program's `sweep`: every k from min_clusters to max_clusters clustered and scored."""
    ids, names, values = table_arrays(frame)
    selected = None if columns is None else ",".join(columns)
    out = _engine.sweep(values, ids, names, int(min_clusters), int(max_clusters), profile,
                        selected, sample)
    raise_engine_warnings()
    table = pd.DataFrame(out["rows"]).set_index("clusters") if out["rows"] else pd.DataFrame()
    return Sweep(table, out["recommended"], out["preferred"], _summary_frame(out["summary"]),
                 out["details"])
