"""Shared by the Python package's tests: where the bench's programs and
plug-ins are (given by CTest in the environment), and short scenarios."""

import os
from pathlib import Path

import pytest

try:
    import matplotlib

    matplotlib.use("Agg")  # no display: figures are drawn in memory
except ImportError:
    pass


def _path(variable: str) -> Path:
    value = os.environ.get(variable)
    if not value:
        pytest.skip(f"{variable} is not set; run these tests through ctest")
    return Path(value)


@pytest.fixture(scope="session")
def bench_program() -> Path:
    """The mppt_bench command line installed in the package (the same build's
    program, copied): its default plug-in is the package's, as run()'s is."""
    _path("MPPT_BENCH")
    from mppt_bench._installed import bench_program as installed

    return Path(installed())


@pytest.fixture(scope="session")
def misbehaving_plugin() -> Path:
    """A plug-in for tests that crashes (step 0.011 V), exits (0.012 V) or hangs (0.013 V) at its 1000th call."""
    return _path("MPPT_MISBEHAVING_PLUGIN")


@pytest.fixture(scope="session")
def baselines() -> dict:
    """The textbook trackers, by name."""
    folder = _path("MPPT_BASELINES_DIR")
    return {name: folder / f"{name}.so" for name in ("perturb_observe", "incremental_conductance", "global_scan")}
