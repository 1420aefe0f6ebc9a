#!/bin/sh
# Installs the build, stripped, into a fresh prefix, runs the installed
# programs, lints the installed manual pages and renders prconfig's the way
# man would, failing on any warning.
# Usage: install_test.sh CMAKE BUILD_DIR CONFIG BINDIR MANDIR VERSION
set -eu

cmake=$1 build=$2 config=$3 bindir=$4 mandir=$5 version=$6

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case $bindir$mandir in
  /*) fail "install destinations must be relative: $bindir, $mandir" ;;
esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/prconfig-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM

set -- --install "$build" --prefix "$tmp/prefix" --strip
if [ -n "$config" ]; then set -- "$@" --config "$config"; fi
if ! "$cmake" "$@" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log" >&2
  fail "cmake --install failed"
fi

programs="prconfig prdriver"
for program in $programs; do
  bin=$tmp/prefix/$bindir/$program
  if [ ! -f "$bin" ] || [ ! -x "$bin" ]; then fail "no executable $bindir/$program in the prefix"; fi
  [ -f "$tmp/prefix/$mandir/man1/$program.1" ] || fail "no $mandir/man1/$program.1 in the prefix"
done
page=$tmp/prefix/$mandir/man1/prconfig.1

# Every installed program is stripped: no symbol table, no debug information.
command -v readelf >/dev/null 2>&1 || fail "readelf is not installed (Debian package binutils)"
for program in "$tmp/prefix/$bindir"/*; do
  sections=$(readelf -S --wide "$program" 2>&1) || fail "readelf -S $program: $sections"
  case $sections in
    *" .symtab "* | *" .debug_"*) fail "$bindir/$(basename "$program") is not stripped" ;;
  esac
done
for program in $programs; do
  answer=$("$tmp/prefix/$bindir/$program" --version) || fail "$bindir/$program --version failed"
  [ "$answer" = "$program $version" ] || fail "$bindir/$program --version says: $answer"
done

if ! command -v mandoc >/dev/null 2>&1; then
  echo "SKIP: mandoc is not installed (Debian package mandoc)"
  exit 77
fi
for installed in "$tmp/prefix/$mandir"/man*/*; do
  if ! mandoc -Tlint -W style "$installed" >"$tmp/lint.out" 2>&1; then
    cat "$tmp/lint.out" >&2
    fail "mandoc -Tlint found faults in $(basename "$installed")"
  fi
done

# Each page names the version it documents.
for program in $programs; do
  title=$(echo "$program" | tr '[:lower:]' '[:upper:]')
  grep -q "^\.TH $title 1 .*\"prconfig $version\"" "$tmp/prefix/$mandir/man1/$program.1" ||
    fail "the .TH line of $program.1 does not name prconfig $version"
done
# prconfig's tables need tbl, which man runs only when the first line asks for it.
head -n 1 "$page" | grep -q "^'\\\\\" t" || fail "the page's first line does not ask for tbl"

if ! command -v groff >/dev/null 2>&1; then
  echo "SKIP: groff is not installed (Debian package groff-base)"
  exit 77
fi

# The terminal device at 80 columns, as man shows it, and the default device.
render() {
  if ! groff -t -man -ww "$@" "$page" >"$tmp/render.out" 2>"$tmp/render.err"; then
    cat "$tmp/render.err" >&2
    fail "groff $* failed"
  fi
  if [ -s "$tmp/render.err" ]; then
    cat "$tmp/render.err" >&2
    fail "groff $* warned"
  fi
}
render -z -Tutf8 -rLL=78n
render -z
# Plain single-byte text, so that awk counts characters: no line may run
# past the 80 columns the page is laid out for.
render -Tlatin1 -rLL=78n -P-cbou
grep -q '^EXIT STATUS$' "$tmp/render.out" || fail "the rendered page has no EXIT STATUS section"
long=$(LC_ALL=C awk 'length($0) > 80' "$tmp/render.out")
[ -z "$long" ] || fail "lines wider than 80 columns: $long"

# Through man itself when it is there: it reads the page's preprocessor line.
if command -v man >/dev/null 2>&1; then
  unset MANOPT MANROFFSEQ MANPAGER PAGER
  if ! MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$tmp/man.txt" 2>"$tmp/man.err"; then
    cat "$tmp/man.err" >&2
    fail "man -l failed"
  fi
  if [ -s "$tmp/man.err" ]; then
    cat "$tmp/man.err" >&2
    fail "man -l warned"
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "CODE NOTATION" FILES "EXIT STATUS" \
      ENVIRONMENT EXAMPLES; do
    grep -q "^$section\$" "$tmp/man.txt" || fail "the rendered page has no $section section"
  done
fi

echo "installed $bindir/prconfig and $bindir/prdriver, stripped, and their pages in $mandir/man1; the pages lint clean and prconfig's renders without warnings"
