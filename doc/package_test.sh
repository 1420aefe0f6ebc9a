#!/bin/sh
# Builds the Debian package into a fresh folder, checks what it holds and
# what it declares, and lints it: no error or warning, and none of the info
# tags of a binary that is not hardened or not stripped.
# Usage: package_test.sh CPACK BUILD_DIR CONFIG VERSION HARDENED
set -eu

cpack=$1 build=$2 config=$3 version=$4 hardened=$5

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
for file in ./usr/bin/prconfig ./usr/share/man/man1/prconfig.1.gz \
    ./usr/bin/prdriver ./usr/share/man/man1/prdriver.1.gz \
    ./usr/share/doc/prconfig/copyright ./usr/share/doc/prconfig/changelog.gz; do
  grep -q " $file\$" "$tmp/contents" || fail "the package holds no $file"
done
uncompressed=$(grep ' \./usr/share/man/.*[^/]$' "$tmp/contents" | grep -v '\.gz$' || true)
[ -z "$uncompressed" ] || fail "manual pages not compressed: $uncompressed"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = prconfig ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version: $(field Version), not $version"
[ "$(field Section)" = utils ] || fail "package section: $(field Section)"
[ -n "$(field Description)" ] || fail "the package has no description"
case $(field Maintainer) in
  *?" <"?*@?*">") ;;
  *) fail "the maintainer is not a name and an address: $(field Maintainer)" ;;
esac
depends=$(field Depends)
for lib in libc6 libstdc++6 libgcc-s1 libncursesw6 libtinfo6 libtermkey1; do
  case ", $depends" in
    *", $lib"[\ ,]* | *", $lib") ;;
    *) fail "Depends does not name $lib: $depends" ;;
  esac
done

dpkg-deb -x "$deb" "$tmp/root"
# The programs as packaged: stripped, and they run.
command -v readelf >/dev/null 2>&1 || fail "readelf is not installed (Debian package binutils)"
for program in prconfig prdriver; do
  sections=$(readelf -S --wide "$tmp/root/usr/bin/$program" 2>&1) || fail "readelf -S $program: $sections"
  case $sections in
    *" .symtab "* | *" .debug_"*) fail "usr/bin/$program is not stripped" ;;
  esac
  answer=$("$tmp/root/usr/bin/$program" --version) || fail "usr/bin/$program --version failed"
  [ "$answer" = "$program $version" ] || fail "usr/bin/$program --version says: $answer"
done

# The newest changelog entry is the version packaged: a new version needs
# its entry.
entry=$(gzip -dc "$tmp/root/usr/share/doc/prconfig/changelog.gz" | head -n 1)
case $entry in
  "prconfig ($version) "*) ;;
  *) fail "the changelog's newest entry is not for $version: $entry" ;;
esac

if ! command -v lintian >/dev/null 2>&1; then
  echo "SKIP: lintian is not installed (Debian package lintian)"
  exit 77
fi
# Its status then tells only whether lintian itself failed; the tags are
# judged below. Its own temporary files go with ours.
if ! TMPDIR="$tmp" lintian --fail-on none --display-info "$deb" >"$tmp/lintian.out" 2>"$tmp/lintian.err"; then
  cat "$tmp/lintian.out" "$tmp/lintian.err" >&2
  fail "lintian could not check the package"
fi
cat "$tmp/lintian.out"
unwanted='^[EW]: |^I: [^ ]+ (hardening-no-[a-z-]+|binary-has-unneeded-section) '
if [ "$hardened" != ON ]; then
  echo "note: built without dpkg-buildflags' hardening flags; hardening tags are not counted"
  unwanted='^[EW]: |^I: [^ ]+ binary-has-unneeded-section '
fi
if grep -Eq "$unwanted" "$tmp/lintian.out"; then fail "lintian found faults in the package"; fi

echo "$(basename "$deb"): Depends: $depends; lintian: nothing counted against it"
