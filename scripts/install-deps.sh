#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those not yet installed.
#   install-deps.sh run    what building and running the bench needs
#   install-deps.sh test   that, plus what the tests, fuzzers and cross builds need
set -euo pipefail

role="${1:-run}"

run_packages=(cmake make g++ libcli11-dev libfmt-dev zlib1g-dev gnuplot-nox libssl-dev nlohmann-json3-dev)
# The circuit engine's linear algebra (header only, also for the Windows build).
run_packages+=(libeigen3-dev)
# `tune`'s derivative-free search (BOBYQA).
run_packages+=(libnlopt-cxx-dev)
# The Python package (python/): its bindings, and what it hands results to.
run_packages+=(pybind11-dev python3-dev python3-numpy python3-pandas python3-matplotlib)
# Installing it with pip (offline, into a virtual environment or the user's site); its progress bars.
run_packages+=(python3-pip python3-venv python3-setuptools python3-wheel python3-tqdm)
# The netlist stage (--stage-model netlist): ngspice's shared library; a build without it leaves the stage out.
run_packages+=(libngspice0-dev pkg-config)
# Tests and benchmarks (pytest: the Python package's); the fuzzer; ngspice, the test oracle of the switched stage.
test_packages=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev binutils ngspice python3-pytest)
# The documentation test (tests/docs) and the formatter (scripts/format.sh).
test_packages+=(python3 clang-format)
# The sweep's cluster round trip: a single-node Slurm with its own munge.
test_packages+=(slurm-wlm munge)
# Cross builds: Windows DLLs (run under Wine), the aarch64 library (run under qemu).
# The bench's Windows build takes zlib from Debian's MinGW build, fmt, CLI11,
# nlohmann-json and Eigen from their headers (run_packages).
test_packages+=(g++-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev g++-mingw-w64-i686-win32 wine64 g++-aarch64-linux-gnu qemu-user)
# The Windows release zip (scripts/make-windows-zip.sh) and its test, which unpacks it.
test_packages+=(zip unzip)

packages=("${run_packages[@]}")
if [[ "$role" == "test" ]]; then
  packages+=("${test_packages[@]}")
elif [[ "$role" != "run" ]]; then
  echo "install-deps.sh: unknown role '$role'; use 'run' or 'test'" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
