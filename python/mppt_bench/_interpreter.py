"""The interpreter importing the package must be the one its extension module
was built for, with numpy and pandas: anything else is named in the error,
with what to do, instead of a bare ``No module named ...``."""

from __future__ import annotations

import importlib.util
import sys

from ._build import PYTHON_EXECUTABLE, PYTHON_VERSION


def check() -> None:
    here = f"Python {sys.version_info[0]}.{sys.version_info[1]} ({sys.executable})"
    built = f"Python {PYTHON_VERSION[0]}.{PYTHON_VERSION[1]} ({PYTHON_EXECUTABLE})"
    if tuple(sys.version_info[:2]) != tuple(PYTHON_VERSION):
        raise ImportError(
            f"mppt_bench was built for {built}, not for this {here}: run it with that interpreter (or a "
            f"virtual environment made from it), or build the package for this one: pip install . with it, "
            f"or cmake -DPython3_EXECUTABLE={sys.executable}")
    missing = [m for m in ("numpy", "pandas") if importlib.util.find_spec(m) is None]
    if missing:
        raise ImportError(
            f"mppt_bench needs {' and '.join(missing)}, which this {here} cannot import. On Debian, run it "
            f"with /usr/bin/python3 and apt-get install python3-numpy python3-pandas (a virtual environment "
            f"made with --system-site-packages sees them); a python3 earlier on PATH (pyenv, a virtual "
            f"environment without the system's packages) needs its own")
