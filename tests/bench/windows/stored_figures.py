#!/usr/bin/env python3
"""The stored figures of the Linux and the Windows build against each other.

  stored_figures.py json LINUX.json WINDOWS.json
  stored_figures.py csv LINUX.csv WINDOWS.csv

Every field the one file has the other has too. Text and whole numbers are
equal; floating-point figures are equal or within a relative 1e-12 of each
other: the C libraries' exp, log, expm1, log1p, cbrt (and sin, cos, sinh,
cosh) round some arguments differently in the last bit, and a figure that
passes through such a result can differ in its last few digits (measured on
the quick ramp test: 5e-15 at most). What a build's own file says about
itself (the plug-in's path and SHA-256, the wall time) is left out. Prints
how many figures are equal bit for bit, how many differ and the largest
relative difference.
"""
import csv
import json
import sys

TOLERANCE = 1e-12
OWN = {"path", "sha256", "wall_s", "plugin_sha256"}


def compare(a, b, where, tally):
    if isinstance(a, dict):
        if set(a) != set(b):
            sys.exit(f"{where}: fields {sorted(set(a) ^ set(b))} are in one file only")
        for key in a:
            if key not in OWN:
                compare(a[key], b[key], f"{where}.{key}", tally)
    elif isinstance(a, list):
        if len(a) != len(b):
            sys.exit(f"{where}: {len(a)} entries on Linux, {len(b)} on Windows")
        for k, (x, y) in enumerate(zip(a, b)):
            compare(x, y, f"{where}[{k}]", tally)
    elif isinstance(a, float) and isinstance(b, float):
        if a == b:
            tally["equal"] += 1
            return
        relative = abs(a - b) / max(abs(a), abs(b))
        tally["differ"] += 1
        tally["largest"] = max(tally["largest"], relative)
        if relative > TOLERANCE:
            sys.exit(f"{where}: {a!r} on Linux, {b!r} on Windows (relative {relative:.1e} > {TOLERANCE})")
    elif a != b:
        sys.exit(f"{where}: {a!r} on Linux, {b!r} on Windows")
    else:
        tally["equal"] += 1


def number(text):
    """A CSV field as the JSON reader would take it: a float, an int or text."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return text


def rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return [{k: number(v) for k, v in row.items()} for row in csv.DictReader(f)]


def main(argv):
    kind, linux, windows = argv[1:4]
    if kind == "json":
        with open(linux, encoding="utf-8") as f, open(windows, encoding="utf-8") as g:
            a, b = json.load(f), json.load(g)
    else:
        a, b = rows(linux), rows(windows)
    tally = {"equal": 0, "differ": 0, "largest": 0.0}
    compare(a, b, kind, tally)
    print(f"{tally['equal']} figures equal bit for bit, {tally['differ']} within {TOLERANCE:g} "
          f"(largest relative difference {tally['largest']:.1e})")


if __name__ == "__main__":
    main(sys.argv)
