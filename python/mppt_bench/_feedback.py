"""What the package tells its user besides the figures: warnings (Python's
``warnings``, with the keyword arguments' names), progress bars on long work
(tqdm, where installed: a widget in notebooks, none when the output is not a
terminal) and the interruption that keeps the runs already finished."""

from __future__ import annotations

import os
import sys
import warnings
from typing import Any, Callable, Optional

from ._options import python_names


class BenchWarning(UserWarning):
    """A setting the bench will run but that is likely not what was meant
    (a bus the stage cannot track under, levels shorter than settle, a run
    longer than its time limit, a run of many minutes)."""


class Interrupted(KeyboardInterrupt):
    """Ctrl-C (or SIGTERM) stopped the runs. ``partial`` holds what the call
    would have returned, with the runs finished before the interruption and
    the others as failed with the reason ("not run", "interrupted")."""

    def __init__(self, message: str, partial: Any):
        super().__init__(message)
        self.partial = partial


_PACKAGE_FOLDER = os.path.dirname(os.path.abspath(__file__))


def _caller_stacklevel() -> int:
    """The stacklevel of the first caller outside the package: the warning points at the user's line."""
    frame = sys._getframe(1)
    level = 1
    while frame is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _PACKAGE_FOLDER:
        frame = frame.f_back
        level += 1
    return level


def warn(text: str) -> None:
    """One of the bench's warnings, as the keyword arguments name things,
    pointing at the caller's line."""
    warnings.warn(python_names(text), BenchWarning, stacklevel=_caller_stacklevel())


# Work shorter than this (estimated wall time) gets no progress bar.
PROGRESS_AFTER_S = 5.0


def _bar_class() -> Optional[type]:
    """tqdm's bar for where the output goes: a widget in a notebook, text on a
    terminal; None where tqdm is missing. Its monitor thread is left off: the
    runs are forked from this process, which must have one thread then."""
    try:
        from tqdm.auto import tqdm
    except ImportError:
        return None

    class Bar(tqdm):  # type: ignore[misc, valid-type]
        monitor_interval = 0

    return Bar


def _in_notebook() -> bool:
    shell = sys.modules.get("IPython")
    if shell is None:
        return False
    try:
        ip = shell.get_ipython()  # type: ignore[attr-defined]
    except AttributeError:
        return False
    return ip is not None and type(ip).__name__ == "ZMQInteractiveShell"


def wants_bar(progress: Optional[bool], estimated_s: float) -> bool:
    """progress=None: a bar on long work in a notebook or on a terminal only."""
    if progress is not None:
        return bool(progress)
    if estimated_s < PROGRESS_AFTER_S:
        return False
    return _in_notebook() or (hasattr(sys.stderr, "isatty") and sys.stderr.isatty())


class Progress:
    """The fraction done of a set of runs, as a bar of `unit`s (runs, or
    simulated seconds of a single run), or nothing."""

    def __init__(self, show: bool, runs: int, description: str, total: float, unit: str):
        self._fractions = [0.0] * runs
        self._total = total
        bar = _bar_class() if show else None
        self._bar = bar(total=total, desc=description, unit=unit, leave=True,
                        bar_format=None if unit == "run" else "{l_bar}{bar}| {n:.0f}/{total:.0f} s [{elapsed}<{remaining}]") \
            if bar is not None else None

    def run_at(self, run: int, fraction: float) -> None:
        if self._bar is None or not (0 <= run < len(self._fractions)):
            return
        self._fractions[run] = max(self._fractions[run], min(1.0, fraction))
        done = self._total * sum(self._fractions) / len(self._fractions)
        self._bar.update(done - self._bar.n)

    def callback(self) -> Optional[Callable[[int, float], None]]:
        return self.run_at if self._bar is not None else None

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()

    def __enter__(self) -> "Progress":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()
