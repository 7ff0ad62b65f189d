#!/bin/sh
# SPDX-License-Identifier: MIT
# The tool's cases that run it as the user nobody, with the tool and the
# module where a checkout can lie: under a folder nobody cannot enter (a
# clone in a home folder of mode 700). They must pass there too.
#   unreachable_checkout_test.sh TOOL_TEST TOOL MODULE CASE...
set -eu
tool_test=$1 tool=$2 module=$3
shift 3
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root (the cases run the tool as nobody only as root)"
  exit 77
fi
if ! setpriv --version > /dev/null 2>&1; then
  echo "skipped: setpriv (util-linux) is not installed"
  exit 77
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/duvoz-home.XXXXXX")
trap 'rm -rf -- "$home"' EXIT
chmod 700 "$home"
mkdir -p "$home/checkout/build"
cp "$tool" "$home/checkout/build/duvoz"
cp "$module" "$home/checkout/build/libduvoz_oza.so"
if setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$home/checkout/build/duvoz"; then
  echo "nobody can reach $home: the check proves nothing here"
  exit 1
fi
filter=$(echo "$*" | tr ' ' ':')
out=$(DUVOZ_TEST_TOOL="$home/checkout/build/duvoz" DUVOZ_TEST_MODULE="$home/checkout/build/libduvoz_oza.so" \
  "$tool_test" --gtest_filter="$filter" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
# A case renamed away would make the filter run nothing and pass.
echo "$out" | grep -qx "\[  PASSED  \] $# tests\?\." || { echo "expected $# cases to pass"; exit 1; }
