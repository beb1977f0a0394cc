"""``python -m mppt_bench ARGS``: the bench's command line, the program installed inside the package."""

import os
import sys

from ._installed import bench_program


def main() -> None:
    program = bench_program()
    # The command line takes over this process: its exit status, signals and output are its own.
    os.execv(program, [program, *sys.argv[1:]])


if __name__ == "__main__":
    main()
