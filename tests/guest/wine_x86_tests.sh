#!/bin/sh
# Runs in the test guest, in one boot: the x86 library, report program and stack
# guard tests under 32-bit Wine, each whatever the others gave; fails when any of
# them failed, and names those.
#
#   wine_x86_tests.sh TESTS_FOLDER X86_BUILD
tests=$1
build=$2
export PYTHONPATH="$tests:$tests/wine:$tests/netns"
failed=""
for test in tovrane_wine_test.py lanroster_wine_test.py stack_guard_test.py; do
  python3 "$tests/wine/$test" "$build" --arch x86 --prefix /root/.wine || failed="$failed $test"
done
if [ -n "$failed" ]; then
  echo "wine_x86: failed:$failed" >&2
  exit 1
fi
