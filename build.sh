#!/bin/sh
# Builds prconfig in build/ and then starts it (./build.sh run) or runs
# every test (./build.sh test). Installs the Debian packages it needs first,
# with sudo when not run as root.
set -e
cd "$(dirname "$0")"

packages="g++ cmake ninja-build pkg-config libncurses-dev libtermkey-dev"
[ "$1" = test ] && packages="$packages libgtest-dev tmux strace man-db groff-base git mandoc lintian dpkg-dev"

scripts/install-missing $packages

case "$1" in
  run)
    cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF >/dev/null
    cmake --build build
    exec build/prconfig ;;
  test)
    cmake -S . -B build -G Ninja -DBUILD_TESTING=ON >/dev/null
    cmake --build build
    cd build && exec ctest --output-on-failure -j "$(nproc)" ;;
  *)
    echo "usage: ./build.sh run | test" >&2
    exit 2 ;;
esac
