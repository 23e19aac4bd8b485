import pickle

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import FunctionTransformer
from sklearn.utils.estimator_checks import parametrize_with_checks

from tuq import ProfileKMeans

# Checks the estimator does not pass, and why (docs/python.md lists them too).
EXPECTED_FAILURES = {}


@parametrize_with_checks([ProfileKMeans(n_clusters=3, n_init=2)])
def test_scikit_learn_conventions(estimator, check):
    name = getattr(check, "func", check).__name__
    if name in EXPECTED_FAILURES:
        pytest.skip(EXPECTED_FAILURES[name])
    check(estimator)


def blobs(rows_per_blob=30, seed=0):
    rng = np.random.default_rng(seed)
    centres = np.array([[0.0, 0.0, 0.0], [10.0, 10.0, 0.0], [0.0, 10.0, 10.0]])
    points = np.vstack([c + rng.normal(scale=0.5, size=(rows_per_blob, 3)) for c in centres])
    return points, np.repeat(np.arange(3), rows_per_blob)


def test_fitted_model_pickles_small_and_places_the_same():
    X, _ = blobs(200)
    fitted = ProfileKMeans(n_clusters=3).fit(X)
    text = pickle.dumps(fitted)
    # The model and the labels; never the training rows (600 x 3 doubles = 14 kB).
    assert len(text) < X.nbytes
    loaded = pickle.loads(text)
    np.testing.assert_array_equal(loaded.predict(X), fitted.labels_)
    np.testing.assert_array_equal(loaded.transform(X), fitted.transform(X))
    assert loaded.get_params() == fitted.get_params()


def test_dataframe_names_are_kept_and_checked():
    X, truth = blobs()
    frame = pd.DataFrame(X, columns=["heat", "cool", "light"])
    fitted = ProfileKMeans(n_clusters=3).fit(frame)
    assert list(fitted.feature_names_in_) == ["heat", "cool", "light"]
    assert fitted.n_features_in_ == 3
    # Three separated blobs: each label is one blob.
    assert len({(t, l) for t, l in zip(truth, fitted.labels_)}) == 3
    distances = fitted.transform(frame)
    assert distances.shape == (len(X), 3)
    np.testing.assert_array_equal(distances.argmin(axis=1), fitted.labels_)
    with pytest.raises(ValueError):
        fitted.predict(X[:, :2])


def test_parameters_reach_the_engine():
    X, _ = blobs(50)
    one = ProfileKMeans(n_clusters=3, n_init=1, random_state=7).fit(X)
    again = clone(one).fit(X)
    np.testing.assert_array_equal(one.labels_, again.labels_)
    assert one.inertia_ == again.inertia_ and one.n_iter_ >= 1
    assert ProfileKMeans(n_clusters=2).fit(X).cluster_centers_.shape[0] == 2
    # Without the reduction the centres are in the space of the three standardised features.
    plain = ProfileKMeans(n_clusters=3, reduction=None).fit(X)
    assert plain.cluster_centers_.shape == (3, 3) and plain.features_kept_ == ["x0", "x1", "x2"]
    with pytest.raises(ValueError, match="reduction"):
        ProfileKMeans(reduction="tsne").fit(X)
    with pytest.raises(ValueError, match="profile"):
        ProfileKMeans(profile="weekly").fit(X)


def test_grid_search_in_a_pipeline():
    X, _ = blobs(40)

    def silhouette(estimator, X, y=None):
        return estimator[-1].silhouette_ or -1.0

    search = GridSearchCV(
        make_pipeline(FunctionTransformer(), ProfileKMeans()),
        {"profilekmeans__n_clusters": [2, 3, 4]},
        scoring=silhouette,
        cv=2,
    ).fit(X)
    assert search.best_params_["profilekmeans__n_clusters"] in (2, 3, 4)
