#!/bin/sh
# Builds prconfig in build/ and then starts it (./build.sh run) or runs
# every test (./build.sh test). Installs the Debian packages it needs first,
# with sudo when not run as root.
set -e
cd "$(dirname "$0")"

packages="g++ cmake ninja-build pkg-config libncurses-dev"
[ "$1" = test ] && packages="$packages libgtest-dev tmux strace man-db groff-base"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing:$missing"
  $sudo apt-get update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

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
