#!/bin/sh
# Builds prconfig and its benchmarks in build-bench/ with the flags of the
# normal build, then runs the whole-program driver (prconfig beside the
# floor) and the in-process benchmarks. Extra arguments go to the driver,
# e.g. bench/run.sh --cycles 2000 --rounds 9.
# Installs the Debian packages it needs first, with sudo when not root.
set -e
cd "$(dirname "$0")/.."

packages="g++ cmake ninja-build pkg-config libncurses-dev libtermkey-dev libvterm-dev libbenchmark-dev strace"
scripts/install-missing $packages

# The build type of build/ when there is one, else the project's default,
# so that the figures are those of the program people run.
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' build/CMakeCache.txt 2>/dev/null || true)
[ -n "$type" ] || type=RelWithDebInfo

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE="$type" -DPRCONFIG_BENCH=ON \
  -DBUILD_TESTING=OFF -DPRCONFIG_SANITIZE= >/dev/null
cmake --build build-bench

# Both programs on the same CPU, the driver on the next, where the machine
# has CPUs to spare: the kernel's cost of waking a program for each key
# changes with where the two ends of the terminal run, and would otherwise
# fall on the two programs unevenly. --pin -1 leaves them to the system.
pin=
cpus=$(nproc)
[ "$cpus" -ge 3 ] && pin="--pin $((cpus - 2))"

echo
echo "== Whole program: prconfig against the floor ($type build) =="
build-bench/bench/driver build-bench/prconfig build-bench/bench/floor $pin "$@"
echo
echo "== In-process ($type build) =="
build-bench/bench/inprocess --benchmark_min_time=0.2
echo
echo "== prdriver in process ($type build) =="
build-bench/bench/prdriver_inprocess --benchmark_min_time=0.2
echo
echo "== prdriver over 1,000 files, one process each, beside cat =="
build-bench/bench/prdriver_files build-bench/prdriver/prdriver 1000 5
