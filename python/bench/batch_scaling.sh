#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Dask batch with 1 and 4 local workers against `duvoz batch`, on 300
# files: the corpus files that the tool converts, copied over and over into
# one folder. Each run three times; the fastest counts.
#
#   python/bench/batch_scaling.sh BUILD_DIR [FILES]
#
# Prints the wall time of each whole run and the time in its summary line
# (which for the Dask runs leaves out starting the cluster).
set -euo pipefail
build="$(cd "$1" && pwd)"
files="${2:-300}"
python="${PYTHON:-/usr/bin/python3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

corpus=()
for f in "$build"/bench/corpus/*.img; do
  "$build/duvoz" convert "$f" -o "$work/probe.png" 2>/dev/null && corpus+=("$f")
done
mkdir -p "$work/in"
for ((i = 0; i < files; i++)); do
  src="${corpus[i % ${#corpus[@]}]}"
  cp "$src" "$work/in/$(printf '%03d' "$i")_$(basename "$src")"
done

run() {
  local name="$1"
  shift
  local best="" best_line="" start end wall
  for _ in 1 2 3; do
    rm -rf "$work/out"
    start="$(date +%s.%N)"
    "$@" -o "$work/out" 2>"$work/err" || true
    end="$(date +%s.%N)"
    wall="$(echo "$end - $start" | bc)"
    if [[ -z "$best" ]] || (($(echo "$wall < $best" | bc))); then
      best="$wall"
      best_line="$(tail -1 "$work/err")"
    fi
  done
  printf '%-22s wall %6.2f s   %s\n' "$name" "$best" "$best_line"
}

export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
run "duvoz batch -j 4" "$build/duvoz" batch "$work/in" -j 4
run "duvoz batch -j 1" "$build/duvoz" batch "$work/in" -j 1
run "dask, 1 worker" "$python" -m duvoz batch "$work/in" -j 1
run "dask, 4 workers" "$python" -m duvoz batch "$work/in" -j 4
