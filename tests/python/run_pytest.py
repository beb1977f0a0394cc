"""Runs the Python package's tests with pytest, or skips them (exit status
77, which CTest reports as skipped) with the reason when pytest, numpy or
pandas is missing. Arguments go to pytest."""

import importlib.util
import sys

MISSING = [m for m in ("pytest", "numpy", "pandas", "matplotlib") if importlib.util.find_spec(m) is None]
if MISSING:
    print(f"skipped: the Python package's tests need {', '.join(MISSING)} "
          f"(Debian: apt-get install python3-pytest python3-numpy python3-pandas python3-matplotlib; "
          f"scripts/install-deps.sh test)")
    sys.exit(77)

import pytest  # noqa: E402

sys.exit(pytest.main(sys.argv[1:]))
