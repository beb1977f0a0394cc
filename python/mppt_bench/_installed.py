"""Where the package keeps the installed bench: the command line's program, its
default plug-in, the textbook trackers, the module library and the example
weather files, in the folder ``bench`` beside this file, wherever the package
was copied or installed."""

from __future__ import annotations

from pathlib import Path

FOLDER = Path(__file__).resolve().parent / "bench"


def bench_program() -> str:
    program = FOLDER / "mppt_bench"
    if not program.is_file():
        raise FileNotFoundError(f"{program}: the bench's program is missing from the package; build the target "
                                f"mppt_python, or install the package again with pip")
    return str(program)


def baselines() -> dict[str, str]:
    """The textbook trackers shipped with the package, by name."""
    return {p.stem: str(p) for p in sorted((FOLDER / "baselines").glob("*.so"))}


def example_profiles() -> dict[str, str]:
    """The example weather files shipped with the package, by file name without .csv."""
    return {p.stem: str(p) for p in sorted((FOLDER / "profiles").glob("*.csv"))}
