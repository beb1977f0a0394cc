"""What a run costs from Python against the same run from the command line.

For each scenario, runs it in turn (A B A B ...) as mppt_bench.run() in this
process and as the command line in a child process writing its --json file,
and prints the median wall time of each and the median of the per-pair
differences (pairing keeps the difference meaningful when the machine's speed
drifts). The Python figure is the call alone: the interpreter and the package
are already loaded, as in a notebook; the command line's includes starting
the program. Also prints the time to import the package (pandas included).

    PYTHONPATH=build/release/python /usr/bin/python3 tools/benchmarks/python_run_overhead.py BUILD/bin/mppt_bench [PAIRS]
"""

import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def main() -> int:
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    bench = sys.argv[1]
    pairs = int(sys.argv[2]) if len(sys.argv) == 3 else 15

    start = time.perf_counter()
    import mppt_bench

    print(f"import mppt_bench (numpy, pandas included): {1e3 * (time.perf_counter() - start):.0f} ms")
    out = Path(tempfile.mkdtemp()) / "run.json"
    cases = [
        ("0.1 s at 1000 W/m2, no trace", dict(irradiance=[1000], duration=0.1), ["--irradiance", "1000", "--duration", "0.1"], False),
        ("default run (1.5 s), no trace", {}, [], False),
        ("default run, trace every 0.1 ms (15000 rows)", {}, ["--csv", str(out.with_suffix(".csv"))], True),
        ("passing shadow (4.5 s), no trace", dict(profile="passing-shadow"), ["--profile", "passing-shadow"], False),
    ]
    print(f"{'scenario':<46} {'python ms':>10} {'command line ms':>16} {'python - command line ms':>25}")
    for name, settings, args, trace in cases:
        python_s, cli_s, differences = [], [], []
        for _ in range(pairs):
            a = time.perf_counter()
            mppt_bench.run(trace=trace, **settings)
            b = time.perf_counter()
            subprocess.run([bench, *args, "--json", str(out)], check=True, capture_output=True)
            c = time.perf_counter()
            python_s.append(b - a)
            cli_s.append(c - b)
            differences.append((b - a) - (c - b))
        print(f"{name:<46} {1e3 * statistics.median(python_s):>10.1f} {1e3 * statistics.median(cli_s):>16.1f} "
              f"{1e3 * statistics.median(differences):>+25.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
