#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tool's own costs against an earlier build of it, in one run: start-up,
# PNG (and TIFF, where the tool writes it) and PNM output on each corpus
# file, and batch scheduling.
#
#   writers.sh --baseline PATH [--duvoz PATH] [--corpus DIR] [--runs N] [--no-wall] [--batch-only]
#
# --baseline is the duvoz tool of the build to compare with (next to its
# module, as in a build tree). Instructions are counted by callgrind (whole
# process, all threads); PNG sizes are set against netpbm's pnmtopng with
# its defaults on the same picture; wall times are hyperfine's medians.
# Prints Markdown tables and the targets with PASS or MISS.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
duvoz="$root/build-bench/duvoz"
baseline=""
corpus=""
runs=5
wall=1
files_too=1
while (($# > 0)); do
  case "$1" in
    --duvoz) duvoz="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --corpus) corpus="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --no-wall) wall=0; shift ;;
    --batch-only) files_too=0; shift ;;
    *) echo "usage: $0 --baseline PATH [--duvoz PATH] [--corpus DIR] [--runs N] [--no-wall] [--batch-only]" >&2; exit 2 ;;
  esac
done
[[ -n "$corpus" ]] || corpus="$(dirname "$duvoz")/bench/corpus"
[[ -x "$duvoz" ]] || { echo "$0: no duvoz tool at $duvoz (--duvoz)" >&2; exit 1; }
[[ -x "$baseline" ]] || { echo "$0: no baseline tool at '$baseline' (--baseline)" >&2; exit 1; }
ls "$corpus"/*.img >/dev/null 2>&1 || { echo "$0: no .img files in $corpus (ninja bench_corpus)" >&2; exit 1; }
for tool in valgrind pnmtopng pngtopam pbmmake; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "$0: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }
if ((wall)) && ! command -v hyperfine >/dev/null; then
  echo "$0: hyperfine is missing; wall times are left out" >&2
  wall=0
fi
tiff=0
"$duvoz" convert --help 2>/dev/null | grep -q tiff && tiff=1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

instructions() {  # command...; "fail" when it exits non-zero
  if valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/vg.log"; then
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/vg.log"
  else
    echo fail
  fi
}
peak_kib() {
  if /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>/dev/null; then cat "$work/rss"; else echo fail; fi
}
median_ms() {  # one command line
  if hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/h.json" "$1" >/dev/null 2>&1; then
    grep -o '"median": *[0-9.e+-]*' "$work/h.json" | head -n 1 | awk '{ printf "%.1f", $2 * 1000 }'
  else
    echo fail
  fi
}
# The fastest of N runs: for a run of a few milliseconds on a shared machine,
# the least disturbed one says most about the program.
min_ms() {
  if hyperfine -N --warmup 3 --runs "$((4 * runs))" --export-json "$work/h.json" "$1" >/dev/null 2>&1; then
    grep -o '"min": *[0-9.e+-]*' "$work/h.json" | head -n 1 | awk '{ printf "%.2f", $2 * 1000 }'
  else
    echo fail
  fi
}
pixels_of() {  # IMG file
  od -An -tu1 -N16 -v "$1" | tr -s ' \n' ' ' | awk '{ print ($13 * 256 + $14) * ($15 * 256 + $16) }'
}
size_of() { stat -c %s "$1"; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "fail" || b == "fail" || b == 0) print "-"; else printf "%.3g", a / b }'; }
verdict() { if [[ "$1" == 1 ]]; then echo PASS; else echo MISS; fi; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { print (a != "fail" && b != "fail" && a != "-" && b != "-" && a + 0 <= b + 0) ? 1 : 0 }'; }

order=(text_page ramp_dither noise_dither white_page white_strip camo_planar16 clouds_palette8 planet_rgb24
       clouds_ximg8 clouds_ximg8_strip planet_ximg24 planet_ximg24_strip)
files=()
for name in "${order[@]}"; do [[ -f "$corpus/$name.img" ]] && files+=("$corpus/$name.img"); done
for f in "$corpus"/*.img; do
  [[ " ${order[*]} " == *" $(basename "$f" .img) "* ]] || files+=("$f")
done

targets=()

# A 16 x 16 file, for start-up and batch.
tiny="$work/tiny.img"
pbmmake -white 16 16 | "$duvoz" encode - -o "$tiny"

# The files both tools convert, for batch.
batch_files=()
for f in "${files[@]}"; do
  "$baseline" info "$f" >/dev/null 2>&1 && "$baseline" convert "$f" --format pnm -o - >/dev/null 2>&1 && batch_files+=("$f")
done

if ((files_too)); then
# Start-up: a 16 x 16 file.
start_new="$(instructions "$duvoz" convert "$tiny" --format pnm -o -)"
start_old="$(instructions "$baseline" convert "$tiny" --format pnm -o -)"
echo
echo "Start-up (16 x 16 file to PNM), instructions: duvoz $start_new, baseline $start_old"
targets+=("start-up $start_new instructions, at most 400000: $(verdict "$(le "$start_new" 400000)")")

# PNG and PNM on each file.
echo
echo "| file | pixels | PNG instr/px | baseline | baseline / duvoz | PNG bytes | pnmtopng bytes | bytes / pnmtopng | same pixels | PNM instr/px | baseline | same PNM bytes |$( ((tiff)) && echo " TIFF instr/px | TIFF / PNG |")"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---|$( ((tiff)) && echo "---:|---:|")"
declare -A png_rss
for f in "${files[@]}"; do
  name="$(basename "$f" .img)"
  echo "$name" >&2
  px="$(pixels_of "$f")"
  new_png="$(instructions "$duvoz" convert "$f" --format png -o "$work/new.png")"
  rm -f "$work/old.png" "$work/old.pnm"
  old_png="$(instructions "$baseline" convert "$f" --format png -o "$work/old.png")"
  if [[ "$new_png" == fail ]]; then
    echo "| $name | $px | fail (refused) | $(div "$old_png" "$px") | - | - | - | - | - | - | - | - |"
    continue
  fi
  png_rss[$name]="$(peak_kib "$duvoz" convert "$f" --format png -o "$work/rss.png")"
  "$duvoz" convert "$f" --format pnm -o "$work/new.pnm"
  pnmtopng "$work/new.pnm" >"$work/netpbm.png" 2>/dev/null
  same="no"
  [[ -s "$work/old.png" && "$(pngtopam "$work/new.png" | md5sum)" == "$(pngtopam "$work/old.png" | md5sum)" ]] && same="yes"
  new_pnm="$(instructions "$duvoz" convert "$f" --format pnm -o -)"
  old_pnm="$(instructions "$baseline" convert "$f" --format pnm -o -)"
  "$baseline" convert "$f" --format pnm -o "$work/old.pnm" 2>/dev/null || true
  same_pnm="no"
  cmp -s "$work/new.pnm" "$work/old.pnm" && same_pnm="yes"
  speedup="$(div "$old_png" "$new_png")"
  bytes="$(size_of "$work/new.png")"
  netpbm="$(size_of "$work/netpbm.png")"
  row="| $name | $px | $(div "$new_png" "$px") | $(div "$old_png" "$px") | $speedup | $bytes | $netpbm | $(div "$bytes" "$netpbm") | $same | $(div "$new_pnm" "$px") | $(div "$old_pnm" "$px") | $same_pnm |"
  if ((tiff)); then
    new_tiff="$(instructions "$duvoz" convert "$f" --format tiff -o "$work/new.tiff")"
    row+=" $(div "$new_tiff" "$px") | $(div "$new_tiff" "$new_png") |"
    targets+=("$name: TIFF $(div "$new_tiff" "$px") instr/px, no more than PNG's $(div "$new_png" "$px"): $(verdict "$(le "$new_tiff" "$new_png")")")
  fi
  echo "$row"
  targets+=("$name: PNG $speedup x fewer instructions than the baseline, at least 4: $(verdict "$(le 4 "$speedup")"); $(div "$bytes" "$netpbm") of pnmtopng's bytes, at most 1.01: $(verdict "$(le "$(div "$bytes" "$netpbm")" 1.01)"); same pixels: $same")
  if [[ "$name" != text_page && "$name" != ramp_dither && "$name" != noise_dither && "$name" != white_page && "$name" != white_strip ]]; then
    targets+=("$name: PNM $(div "$new_pnm" "$px") instr/px, below 4: $(verdict "$(awk -v a="$(div "$new_pnm" "$px")" 'BEGIN { print (a != "-" && a + 0 < 4) ? 1 : 0 }')"); same bytes: $same_pnm")
  fi
done
# Memory against the height, PNG: white pages of 24000 and 48000 lines (a
# picture of many bands compresses them on helper threads, with a fixed
# number of bands in flight, so memory stops growing after the first few).
pbmmake -white 8000 24000 | "$duvoz" encode - -o "$work/tall.img"
pbmmake -white 8000 48000 | "$duvoz" encode - -o "$work/taller.img"
tall="$(peak_kib "$duvoz" convert "$work/tall.img" --format png -o "$work/tall.png")"
taller="$(peak_kib "$duvoz" convert "$work/taller.img" --format png -o "$work/tall.png")"
targets+=("PNG memory, 8000 x 48000 against 8000 x 24000: $(div "$taller" "$tall")x ($(awk -v k="$taller" 'BEGIN { printf "%.1f", k / 1024 }') MiB; the 8000 x 8000 page $(awk -v k="${png_rss[white_page]:-0}" 'BEGIN { printf "%.1f", k / 1024 }') MiB), at most 1.1x: $(verdict "$(le "$taller" "$(awk -v k="$tall" 'BEGIN { print k * 1.1 }')")")")

fi

# Batch: one tiny file against convert, and the corpus four times over at
# -j 1 and -j 15.
if ((wall)); then
  mkdir -p "$work/many"
  for copy in 1 2 3 4; do
    for f in "${batch_files[@]}"; do ln -s "$(realpath "$f")" "$work/many/$copy-$(basename "$f")"; done
  done
  echo
  echo "| batch (median of $runs runs, or the fastest where said) | duvoz ms | baseline ms |"
  echo "|---|---:|---:|"
  declare -A ms
  for tool in duvoz baseline; do
    exe="$duvoz"
    [[ "$tool" == baseline ]] && exe="$baseline"
    ms[$tool,convert]="$(min_ms "$exe convert $tiny -o $work/one-$tool.png")"
    ms[$tool,batch]="$(min_ms "$exe batch $tiny -o $work/out-one-$tool")"
    for format in png pnm; do
      for jobs in 1 15; do
        ms[$tool,$format,$jobs]="$(median_ms "$exe batch $work/many -o $work/out-$tool-$format-$jobs -f $format -j $jobs")"
        rm -rf "$work/out-$tool-$format-$jobs"
      done
    done
  done
  echo "| convert, one 16 x 16 file (fastest of $((4 * runs))) | ${ms[duvoz,convert]} | ${ms[baseline,convert]} |"
  echo "| batch, the same file (fastest of $((4 * runs))) | ${ms[duvoz,batch]} | ${ms[baseline,batch]} |"
  for format in png pnm; do
    for jobs in 1 15; do
      echo "| batch, ${#batch_files[@]} x 4 corpus files to $format, -j $jobs | ${ms[duvoz,$format,$jobs]} | ${ms[baseline,$format,$jobs]} |"
    done
  done
  one="$(div "${ms[duvoz,batch]}" "${ms[duvoz,convert]}")"
  targets+=("batch of one tiny file: $one x convert's time, at most 1.2: $(verdict "$(le "$one" 1.2)")")
  for format in png pnm; do
    targets+=("batch to $format, speed-up at -j 15 over -j 1: duvoz $(div "${ms[duvoz,$format,1]}" "${ms[duvoz,$format,15]}")x, baseline $(div "${ms[baseline,$format,1]}" "${ms[baseline,$format,15]}")x")
  done
fi

echo
echo "Targets:"
for t in "${targets[@]}"; do echo "  $t"; done
