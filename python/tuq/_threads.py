"""The thread count of the engine's parallel loops (the results do not depend on it)."""

from . import _engine


def set_threads(threads: int) -> None:
    """Runs the engine's loops on `threads` threads from now on (OMP_NUM_THREADS sets the start)."""
    _engine.set_threads(int(threads))


def get_threads() -> int:
    """The threads the engine's loops run on."""
    return _engine.threads()
