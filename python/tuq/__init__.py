"""The clustering engine of tuq_cli for Python: a scikit-learn estimator, the exact silhouette,
the readers of meter readings and the whole analysis of a DataFrame, with the program's numbers.
"""

from ._arrays import EngineWarning, needs_copy
from ._frames import Analysis, Sweep, analyse, read_csv, sweep
from ._silhouette import silhouette_samples, silhouette_score
from ._threads import get_threads, set_threads
from .estimator import ProfileKMeans

__all__ = [
    "Analysis",
    "EngineWarning",
    "ProfileKMeans",
    "Sweep",
    "analyse",
    "get_threads",
    "needs_copy",
    "read_csv",
    "set_threads",
    "silhouette_samples",
    "silhouette_score",
    "sweep",
]
