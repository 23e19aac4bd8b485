"""Arrays as the engine reads them: float64, C-contiguous. Such an array is read in place;
anything else is converted first, which is a copy."""

import warnings

import numpy as np

from . import _engine


class EngineWarning(UserWarning):
    """A warning of the engine's (what the program logs as WARN)."""


def engine_values(values) -> np.ndarray:
    """`values` as a float64, C-contiguous array: the same array when it already is one."""
    return np.ascontiguousarray(values, dtype=np.float64)


def needs_copy(values) -> bool:
    """Whether the engine must copy `values` before reading them."""
    return not (
        isinstance(values, np.ndarray)
        and values.dtype == np.float64
        and values.flags["C_CONTIGUOUS"]
    )


def raise_engine_warnings(stacklevel: int = 3) -> None:
    """The engine's warnings of the last call, as Python warnings."""
    for message in _engine.take_warnings():
        warnings.warn(message, EngineWarning, stacklevel=stacklevel)
