"""The engine's clustering as a scikit-learn estimator."""

from typing import Optional

import numpy as np
from sklearn.base import BaseEstimator, ClusterMixin, TransformerMixin
from sklearn.utils import check_random_state
from sklearn.utils.validation import check_is_fitted

from . import _engine
from ._arrays import raise_engine_warnings
from ._frames import reduces

# The seed of the program's K-means runs (ten of them; thirty for the shape profiles).
DEFAULT_SEED = 42


class ProfileKMeans(ClusterMixin, TransformerMixin, BaseEstimator):
    """K-means on the program's features: for the size profile each column standardised,
    redundant columns pruned, the rest reduced by principal component analysis and clustered
    with the Chebyshev distance; the shape profiles ("shape", "daily", "typical-days") take
    each building's values over its own mean as they are, with the Euclidean distance.

    With its defaults it gives the labels of `tuq_cli cluster` on the same table (a rating
    r there is label r - 1 here; a building left out of the clustering, -1).

    Parameters
    ----------
    n_clusters : clusters asked for (fewer when there are fewer buildings).
    n_init : K-means runs; the one with the smallest objective is kept. "auto": the
        program's (10; 30 for the shape profiles).
    random_state : seed of the runs' generator (an int, a RandomState, or None for the
        program's seed, 42).
    profile : "size", "shape", "daily" or "typical-days": what the features describe.
    columns : the columns to take the features from (None: every column).
    sort_by : the column whose cluster means order the labels, highest first.
    reduction : "pca" (the program's: the principal components reaching 90 % of the variance,
        at least 5 when there are 5 features) or None (the standardised features as they are).

    Attributes
    ----------
    labels_, cluster_centers_ (in the reduced space, row r the centre of label r),
    inertia_ (sum of the Chebyshev distances to the centres; of the squared Euclidean ones for
    the shape profiles), n_iter_ (iterations of the run
    kept), n_features_in_, feature_names_in_ (from a DataFrame), model_ (the fitted model as
    JSON text, what `cluster --save-model` writes; None for one cluster, which has no centre),
    features_kept_, silhouette_ (Euclidean, on the reduced rows, as the program logs it).
    """

    def __init__(
        self,
        n_clusters: int = 5,
        *,
        n_init="auto",
        random_state=DEFAULT_SEED,
        profile: str = "size",
        columns=None,
        sort_by: Optional[str] = None,
        reduction: Optional[str] = "pca",
    ):
        self.n_clusters = n_clusters
        self.n_init = n_init
        self.random_state = random_state
        self.profile = profile
        self.columns = columns
        self.sort_by = sort_by
        self.reduction = reduction

    def _more_tags(self):
        # A missing reading is NaN: the engine fills it with the column's mean.
        return {"allow_nan": True}

    def _seed(self) -> int:
        if self.random_state is None:
            return DEFAULT_SEED
        if isinstance(self.random_state, (int, np.integer)):
            return int(self.random_state)
        return int(check_random_state(self.random_state).randint(np.iinfo(np.int32).max))

    def _names(self, width: int):
        names = getattr(self, "feature_names_in_", None)
        if names is not None:
            return [str(name) for name in names]
        return [f"x{j}" for j in range(width)]

    def _values(self, X, reset: bool):
        return self._validate_data(
            X,
            reset=reset,
            dtype=np.float64,
            order="C",
            force_all_finite="allow-nan",
            ensure_min_samples=2 if reset else 1,
        )

    def fit(self, X, y=None):
        values = self._values(X, reset=True)
        if int(self.n_clusters) < 1:
            raise ValueError(f"n_clusters must be at least 1, got {self.n_clusters}")
        if self.n_init != "auto" and int(self.n_init) < 1:
            raise ValueError(f"n_init must be at least 1 or 'auto', got {self.n_init}")
        runs = 0 if self.n_init == "auto" else int(self.n_init)
        ids = [str(i) for i in range(values.shape[0])]
        names = self._names(values.shape[1])
        selected = None if self.columns is None else ",".join(str(c) for c in self.columns)
        try:
            out = _engine.analyse(values, ids, names, int(self.n_clusters), self.profile,
                                  self.sort_by, selected, None, runs, self._seed(),
                                  False, reduces(self.reduction))
        finally:
            raise_engine_warnings()
        self.labels_ = np.asarray(out["ratings"], dtype=np.int64) - 1
        self.cluster_centers_ = out["centres"]
        self.inertia_ = float(out["objective"])
        self.n_iter_ = int(out["iterations"])
        # One cluster has no centre: the program rates every building 1 without K-means.
        self.model_ = out["model"] if len(out["centres"]) > 0 else None
        self.features_kept_ = list(out["details"]["features_kept"])
        self.silhouette_ = out["silhouette"]
        return self

    def _place(self, X):
        check_is_fitted(self, "labels_")
        values = self._values(X, reset=False)
        if self.model_ is None:
            # A one-cluster fit: every row is in the cluster, at no distance the engine knows
            # (the program's per-building table leaves it empty too).
            rows = values.shape[0]
            return {"ratings": np.ones(rows, dtype=np.int64), "distances": np.full((rows, 1), np.nan)}
        ids = [str(i) for i in range(values.shape[0])]
        try:
            return _engine.place(self.model_, values, ids, self._names(values.shape[1]))
        finally:
            raise_engine_warnings(stacklevel=4)

    def predict(self, X):
        """The label of the nearest centre for each row (-1 for a row without a shape)."""
        return np.asarray(self._place(X)["ratings"], dtype=np.int64) - 1

    def fit_predict(self, X, y=None):
        return self.fit(X).labels_

    def transform(self, X):
        """The distance of each row to each centre (Chebyshev; Euclidean for the shape
        profiles), in the clustered space (NaN for a row without a shape)."""
        return self._place(X)["distances"]
