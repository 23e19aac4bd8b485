"""The exact silhouette of a labelled NumPy array, Euclidean or Chebyshev."""

from typing import Optional

import numpy as np

from . import _engine
from ._arrays import engine_values


def _run(X, labels, metric, sample_size, random_state):
    points = engine_values(X)
    if points.ndim != 2:
        raise ValueError("X must be a 2-d array")
    labels = np.asarray(labels)
    if labels.ndim != 1 or labels.shape[0] != points.shape[0]:
        raise ValueError("labels must hold one label a row of X")
    # Labels of any kind (strings too) are numbered by their sorted order.
    _, codes = np.unique(labels, return_inverse=True)
    seed = _engine.sample_seed if random_state is None else int(random_state)
    return _engine.silhouette(
        points, np.ascontiguousarray(codes, dtype=np.int64), metric, sample_size, seed
    )


def silhouette_score(
    X,
    labels,
    *,
    metric: str = "euclidean",
    sample_size: Optional[int] = None,
    random_state: Optional[int] = None,
) -> Optional[float]:
    """The mean silhouette coefficient of the rows of X, every pair compared exactly.

    metric: "euclidean" or "chebyshev". sample_size: score a seeded sample of that many rows
    (the seed is random_state, the program's own when None). A float64, C-contiguous X is read
    in place. None when no row can be scored (a single cluster). A row alone in its cluster
    scores 1 (its a(i) is 0), where scikit-learn gives it 0.
    """
    return _run(X, labels, metric, sample_size, random_state)["score"]


def silhouette_samples(
    X,
    labels,
    *,
    metric: str = "euclidean",
    sample_size: Optional[int] = None,
    random_state: Optional[int] = None,
) -> np.ndarray:
    """The silhouette coefficient of every row (NaN for a row not scored or not sampled)."""
    return _run(X, labels, metric, sample_size, random_state)["samples"]
