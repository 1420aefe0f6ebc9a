#!/bin/sh
# testing/: what the tests share that is no part of the programs, and the
# test of the build script itself.
#
# ./build.sh run builds in the clone but starts the editor in the caller's
# folder. Runs a copy of the script in a stand-in clone whose installer,
# cmake and editor only record where they were run, so nothing is built.
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clone=$work/clone
mkdir -p "$clone/scripts" "$clone/build" "$work/bin" "$work/caller"
cp "$script" "$clone/build.sh"
printf '#!/bin/sh\nexit 0\n' >"$clone/scripts/install-missing"
printf '#!/bin/sh\npwd >>"%s/cmake_ran_in"\n' "$work" >"$work/bin/cmake"
printf '#!/bin/sh\npwd >"%s/editor_ran_in"\n' "$work" >"$clone/build/prconfig"
chmod +x "$clone/scripts/install-missing" "$work/bin/cmake" "$clone/build/prconfig"

cd "$work/caller"
PATH="$work/bin:$PATH" sh ../clone/build.sh run

fail=0
if [ "$(cat "$work/editor_ran_in")" != "$work/caller" ]; then
  echo "the editor ran in $(cat "$work/editor_ran_in"), not in the caller's $work/caller" >&2
  fail=1
fi
if [ "$(sort -u "$work/cmake_ran_in")" != "$clone" ]; then
  echo "the build ran in $(sort -u "$work/cmake_ran_in" | tr '\n' ' '), not in the clone $clone" >&2
  fail=1
fi
exit $fail
