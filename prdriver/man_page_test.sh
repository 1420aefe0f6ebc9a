#!/bin/sh
# The manual page passes mandoc's lint and renders through groff without
# a warning and within 80 columns.
# Usage: man_page_test.sh PAGE
set -eu
page=$1
if ! command -v mandoc >/dev/null 2>&1 || ! command -v groff >/dev/null 2>&1; then
  echo "SKIP: mandoc or groff is not installed"
  exit 77
fi
out=$(mandoc -Tlint "$page" 2>&1) || true
[ -z "$out" ] || { echo "mandoc -Tlint: $out" >&2; exit 1; }
out=$(groff -ww -man -z "$page" 2>&1)
[ -z "$out" ] || { echo "groff -ww -man: $out" >&2; exit 1; }
long=$(groff -man -Tlatin1 -rLL=78n -P-cbou "$page" 2>/dev/null | LC_ALL=C awk 'length($0) > 80')
[ -z "$long" ] || { echo "lines wider than 80 columns: $long" >&2; exit 1; }
echo "$page: no warnings"
