import os
import pathlib
import shutil

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def examples() -> pathlib.Path:
    return pathlib.Path(os.environ.get("TUQ_EXAMPLES", ROOT / "examples"))


@pytest.fixture(scope="session")
def cli() -> str:
    """The program built beside the module (ctest sets TUQ_CLI)."""
    path = os.environ.get("TUQ_CLI") or shutil.which("tuq_cli") or str(ROOT / "build" / "tuq_cli")
    if not os.path.exists(path):
        pytest.skip("tuq_cli is not built")
    return path
