"""The commands the package makes through the command line installed inside
it (``curve``, ``tune``): the program runs as a child with the keyword
arguments as its options (an argument list, never a shell), and its files
come back as DataFrames; its warnings become the package's warnings, its
refusals ValueErrors naming the keyword arguments."""

from __future__ import annotations

import os
import re
import signal
import subprocess
import tempfile
from collections.abc import Mapping
from pathlib import Path
from typing import Any

from ._feedback import warn
from ._installed import bench_program
from ._options import python_names, to_args
from ._profiles import table_of

_WARNING = "mppt_bench: warning: "
_ERROR = "mppt_bench: error: "


def _weather_file(frame: Any, folder: Path) -> tuple[Path, list[str]]:
    """A DataFrame profile as a weather file for the command line, with the notes of what was made of it."""
    table = table_of(frame)
    path = folder / "profile.csv"
    rows = zip(*table.columns)
    with open(path, "w", encoding="utf-8") as f:
        f.write(",".join(table.names) + "\n")
        for row in rows:
            f.write(",".join(repr(float(v)) for v in row) + "\n")
    return path, table.notes


def settings_args(settings: Mapping[str, Any], folder: Path) -> tuple[list[str], list[str]]:
    """The command line's options for the settings, a DataFrame profile written to a file in `folder`."""
    settings = dict(settings)
    notes: list[str] = []
    profile = settings.get("profile")
    if profile is not None and not isinstance(profile, (str, os.PathLike)):
        path, notes = _weather_file(profile, folder)
        settings["profile"] = str(path)
    return to_args(settings), notes


class Interruption(Exception):
    """The command line was stopped by Ctrl-C (or SIGTERM)."""


def run_command(args: list[str]) -> str:
    """Runs the installed command line with `args`; returns what it printed.
    Its warnings are re-issued as the package's; a refusal is a ValueError
    with its message in Python's names."""
    with subprocess.Popen([bench_program(), *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True) as child:
        try:
            out, err = child.communicate()
        except KeyboardInterrupt:
            # The child got the same Ctrl-C: it stops its runs cleanly, its finished ones written.
            out, err = child.communicate()
            raise Interruption(out) from None
    for line in err.splitlines():
        if line.startswith(_WARNING):
            warn(line[len(_WARNING):])
    if child.returncode in {-signal.SIGINT, -signal.SIGTERM, 128 + signal.SIGINT, 128 + signal.SIGTERM}:
        raise Interruption(out)
    # 0: done; 4: some runs failed, which the command's own report names; else refused.
    if child.returncode not in (0, 4):
        errors = [line[len(_ERROR):] for line in err.splitlines() if line.startswith(_ERROR)]
        if not errors:  # the option parser's refusal: its message, without its advice on --help
            errors = [line for line in err.splitlines() if line.strip() and not line.startswith("Run with --help")]
        message = "; ".join(errors) if errors else f"the command line ended with exit status {child.returncode}"
        raise ValueError(python_names(message))
    return out


def temporary_folder() -> tempfile.TemporaryDirectory:  # type: ignore[type-arg]
    return tempfile.TemporaryDirectory(prefix="mppt_bench-")


_BEST = re.compile(r"^best settings: (.*)$", re.MULTILINE)
_VALUE = re.compile(r"([a-z][a-z0-9.-]*)=([-+0-9.eE]+)")


def best_settings(report: str) -> dict[str, float]:
    """The command line's best settings of a tune, by key as the grid names it."""
    found = _BEST.search(report)
    if found is None:
        return {}
    return {key.replace("-", "_"): float(value) for key, value in _VALUE.findall(found.group(1))}
