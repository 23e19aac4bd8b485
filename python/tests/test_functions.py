import numpy as np
import pandas as pd
import pytest
from sklearn.metrics import silhouette_score as sklearn_silhouette

import tuq


def labelled_points(rows=300, seed=1):
    rng = np.random.default_rng(seed)
    points = rng.normal(size=(rows, 4))
    labels = rng.integers(0, 4, rows)
    points[:, 0] += labels * 2.0
    return points, labels


@pytest.mark.parametrize("metric", ["euclidean", "chebyshev"])
def test_silhouette_matches_scikit_learn(metric):
    X, labels = labelled_points()
    ours = tuq.silhouette_score(X, labels, metric=metric)
    assert ours == pytest.approx(sklearn_silhouette(X, labels, metric=metric), rel=1e-12)
    samples = tuq.silhouette_samples(X, labels, metric=metric)
    assert samples.shape == (len(X),) and np.mean(samples) == pytest.approx(ours, rel=1e-12)


def test_silhouette_sample_is_seeded_and_inputs_are_checked():
    X, labels = labelled_points(2000)
    first = tuq.silhouette_score(X, labels, sample_size=500)
    assert first == tuq.silhouette_score(X, labels, sample_size=500)
    assert first != tuq.silhouette_score(X, labels, sample_size=500, random_state=7)
    # Any array is accepted; a float32 or strided one is converted (a copy) first.
    assert not tuq.needs_copy(X) and tuq.needs_copy(X[::2]) and tuq.needs_copy(X.astype(np.float32))
    assert tuq.silhouette_score(X[::2].astype(np.float32), labels[::2]) is not None
    assert tuq.silhouette_score(X, np.zeros(len(X), dtype=int)) is None
    with pytest.raises(ValueError):
        tuq.silhouette_score(X, labels[:-1])
    with pytest.raises(ValueError, match="metric"):
        tuq.silhouette_score(X, labels, metric="cosine")


def test_read_csv_is_a_view_of_the_engine_table(examples):
    frame = tuq.read_csv(examples / "buildings.csv")
    assert frame.shape == (300, 17) and frame.index.name == "building_id"
    assert list(frame.columns[:2]) == ["01-2024", "02-2024"]
    values = frame.to_numpy()
    assert values.dtype == np.float64 and values.flags["C_CONTIGUOUS"]
    assert not values.flags["OWNDATA"]  # the engine's table, not a copy


def test_read_csv_layouts_and_failures(tmp_path):
    long = tmp_path / "long.csv"
    long.write_text("id,time,kwh\n" + "".join(
        f"{b},2024-{m:02d}-01T00:00,{base + m}\n" for base, b in ((0, "A"), (100, "B"))
        for m in range(1, 13)))
    frame = tuq.read_csv(long, layout="long", min_coverage=0.0)
    assert list(frame.index) == ["A", "B"]
    assert frame.loc["A", "01-2024"] == 1.0
    with pytest.raises(ValueError, match="Failed to read input"):
        tuq.read_csv(tmp_path / "missing.csv")
    with pytest.raises(ValueError, match="layout"):
        tuq.read_csv(long, layout="tall")


def test_analyse_and_sweep_of_a_dataframe(examples):
    frame = tuq.read_csv(examples / "buildings.csv")
    analysis = tuq.analyse(frame, 4)
    assert sorted(analysis.summary.index) == [1, 2, 3, 4]
    assert analysis.summary["size"].sum() == len(frame)
    assert set(analysis.correlations.index) <= set(frame.columns)
    assert analysis.model.startswith("{")
    with pytest.warns(tuq.EngineWarning, match="only 3 buildings"):
        assert len(tuq.analyse(frame.head(3), 5).summary) == 3
    swept = tuq.sweep(frame, 2, 4)
    assert list(swept.table.index) == [2, 3, 4]
    assert swept.recommended in (2, 3, 4)
    assert "silhouette" in swept.table.columns


def test_threads_are_settable_and_change_nothing(examples):
    frame = tuq.read_csv(examples / "buildings.csv")
    before = tuq.get_threads()
    try:
        tuq.set_threads(1)
        assert tuq.get_threads() == 1
        one = tuq.analyse(frame, 4)
        tuq.set_threads(2)
        two = tuq.analyse(frame, 4)
    finally:
        tuq.set_threads(before)
    assert one.silhouette == two.silhouette
    pd.testing.assert_series_equal(one.ratings, two.ratings)
    with pytest.raises(ValueError):
        tuq.set_threads(0)
