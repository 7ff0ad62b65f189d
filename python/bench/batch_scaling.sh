#!/usr/bin/env bash
# The Dask batch with 1 and 4 local workers against `duvoz batch -j 4`, on
# 300 files: the benchmark corpus copied over and over into one folder.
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

corpus=("$build"/bench/corpus/*.img)
mkdir -p "$work/in"
for ((i = 0; i < files; i++)); do
  src="${corpus[i % ${#corpus[@]}]}"
  cp "$src" "$work/in/$(printf '%03d' "$i")_$(basename "$src")"
done

run() {
  local name="$1"
  shift
  rm -rf "$work/out"
  local start end
  start="$(date +%s.%N)"
  "$@" -o "$work/out" 2>"$work/err" || true
  end="$(date +%s.%N)"
  printf '%-22s wall %6.2f s   %s\n' "$name" "$(echo "$end - $start" | bc)" "$(tail -1 "$work/err")"
}

export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
run "duvoz batch -j 4" "$build/duvoz" batch "$work/in" -j 4
run "duvoz batch -j 1" "$build/duvoz" batch "$work/in" -j 1
run "dask, 1 worker" "$python" -m duvoz batch "$work/in" -j 1
run "dask, 4 workers" "$python" -m duvoz batch "$work/in" -j 4
