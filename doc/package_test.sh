#!/bin/sh
# Builds the Debian package into a fresh folder and checks what it holds
# and what it declares.
# Usage: package_test.sh CPACK BUILD_DIR CONFIG VERSION
set -eu

cpack=$1 build=$2 config=$3 version=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIP: dpkg-deb is not installed"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/prconfig-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM

set -- -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out"
if [ -n "$config" ]; then set -- "$@" -C "$config"; fi
if ! "$cpack" "$@" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  fail "cpack -G DEB failed"
fi

deb=$(ls "$tmp"/out/*.deb 2>/dev/null || true)
if [ -z "$deb" ] || [ ! -f "$deb" ]; then fail "cpack made no single .deb: $deb"; fi

dpkg-deb -c "$deb" >"$tmp/contents"
for file in ./usr/bin/prconfig ./usr/share/man/man1/prconfig.1; do
  grep -q " $file\$" "$tmp/contents" || fail "the package holds no $file"
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = prconfig ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version: $(field Version), not $version"
[ "$(field Section)" = utils ] || fail "package section: $(field Section)"
[ -n "$(field Description)" ] || fail "the package has no description"
depends=$(field Depends)
for lib in libc6 libncursesw6 libtinfo6 libtermkey1; do
  case ", $depends" in
    *", $lib"[\ ,]* | *", $lib") ;;
    *) fail "Depends does not name $lib: $depends" ;;
  esac
done

echo "$(basename "$deb"): Depends: $depends"
