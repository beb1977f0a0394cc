"""Builds the Python package with the project's CMake build (see pyproject.toml).

The package, with its extension module and the installed bench inside it, is
what the CMake target mppt_python makes in <build>/python/mppt_bench; the
wheel is that folder. The build is made in build/pip (Release, no tests) for
the interpreter running pip, or, where MPPT_CMAKE_BUILD_DIR names a configured
build, brought up to date there. CMAKE_BUILD_PARALLEL_LEVEL sets the jobs.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def cmake_build_dir() -> Path:
    given = os.environ.get("MPPT_CMAKE_BUILD_DIR")
    return Path(given).resolve() if given else ROOT / "build" / "pip"


class BuildWithCMake(build_ext):
    """The extension module and everything beside it, from the CMake build."""

    def run(self) -> None:
        build = cmake_build_dir()
        if not (build / "CMakeCache.txt").is_file():
            if os.environ.get("MPPT_CMAKE_BUILD_DIR"):
                sys.exit(f"MPPT_CMAKE_BUILD_DIR={build}: not a configured CMake build; configure it first, "
                         f"or leave the variable out to build in {ROOT / 'build' / 'pip'}")
            self.spawn(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DMPPT_BUILD_TESTS=OFF", "-DMPPT_BUILD_BENCHMARKS=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        self.spawn(["cmake", "--build", str(build), "--target", "mppt_python", "-j", jobs])
        package = build / "python" / "mppt_bench"
        if not (package / "_build.py").is_file():
            sys.exit(f"{build}: the Python package was not built (the configure step says why: pybind11-dev and "
                     f"python3-dev are needed, see scripts/install-deps.sh)")
        target = Path(self.build_lib) / "mppt_bench"
        if target.exists():
            shutil.rmtree(target)
        shutil.copytree(package, target, ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))


class BinaryDistribution(Distribution):
    """The wheel holds compiled code for one interpreter and platform."""

    def has_ext_modules(self) -> bool:
        return True


# setuptools' own files go into the CMake build too: nothing is written into the source tree.
work = cmake_build_dir() / "setuptools"
(work / "egg-info").mkdir(parents=True, exist_ok=True)

setup(
    distclass=BinaryDistribution,
    options={"build": {"build_base": str(work / "build")}, "egg_info": {"egg_base": str(work / "egg-info")}},
    packages=[],
    py_modules=[],
    cmdclass={"build_ext": BuildWithCMake},
)
