#!/bin/sh
# Builds prconfig in build/ and then starts it (./build.sh run) or runs
# every test (./build.sh test). Installs the Debian packages it needs first,
# with sudo when not run as root.
set -e
# The editor starts where it was called, so relative names are the caller's;
# only the build happens in the clone.
caller=$PWD
cd "$(dirname "$0")"
root=$PWD

packages="g++ cmake ninja-build pkg-config libncurses-dev libtermkey-dev"
[ "$1" = test ] && packages="$packages libgtest-dev libvterm-dev ncurses-term tmux strace man-db groff-base git mandoc lintian dpkg-dev"

scripts/install-missing $packages

case "$1" in
  run)
    cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF >/dev/null
    cmake --build build
    cd "$caller" && exec "$root/build/prconfig" ;;
  test)
    cmake -S . -B build -G Ninja -DBUILD_TESTING=ON >/dev/null
    cmake --build build
    cd build && exec ctest --output-on-failure -j "$(nproc)" ;;
  *)
    echo "usage: ./build.sh run | test" >&2
    exit 2 ;;
esac
