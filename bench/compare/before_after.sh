#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One run of the tool against an earlier build of itself (--before), the
# first build with PNG output of its own (--reference, optional), netpbm's
# gemtopnm | pnmtopng and ffmpeg: whole-process instructions per pixel for
# PNG, PNM and TIFF output on each corpus file, the start-up, and the PNG
# sizes on the corpus and on pictures outside it (--samples).
#
#   before_after.sh --before PATH [--reference PATH] [--duvoz PATH] [--corpus DIR]
#                   [--samples DIR] [--jobs N]
#
# Instructions are counted by callgrind (whole process, all threads), so
# files are measured side by side (--jobs, default 4) without changing
# the figures. gemtopnm | pnmtopng is the sum of its two processes. Prints
# Markdown tables.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
duvoz="$root/build-bench/duvoz"
before=""
reference=""
corpus=""
samples=""
jobs=4
while (($# > 0)); do
  case "$1" in
    --duvoz) duvoz="$2"; shift 2 ;;
    --before) before="$2"; shift 2 ;;
    --reference) reference="$2"; shift 2 ;;
    --corpus) corpus="$2"; shift 2 ;;
    --samples) samples="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) echo "usage: $0 --before PATH [--reference PATH] [--duvoz PATH] [--corpus DIR] [--samples DIR] [--jobs N]" >&2
       exit 2 ;;
  esac
done
[[ -n "$corpus" ]] || corpus="$(dirname "$duvoz")/bench/corpus"
[[ -x "$duvoz" ]] || { echo "$0: no duvoz tool at $duvoz (--duvoz)" >&2; exit 1; }
[[ -x "$before" ]] || { echo "$0: no earlier tool at '$before' (--before)" >&2; exit 1; }
[[ -z "$reference" || -x "$reference" ]] || { echo "$0: no tool at '$reference' (--reference)" >&2; exit 1; }
ls "$corpus"/*.img >/dev/null 2>&1 || { echo "$0: no .img files in $corpus (ninja bench_corpus)" >&2; exit 1; }
for tool in valgrind gemtopnm pnmtopng pbmmake ffmpeg; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

instructions() {  # dir command...: the count, or "fail" when it exits non-zero
  local dir="$1"
  shift
  if valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out" "$@" >"$dir/stdout" 2>"$dir/vg.log"; then
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$dir/vg.log"
  else
    echo fail
  fi
}
size_of() { if [[ -s "$1" ]]; then stat -c %s "$1"; else echo fail; fi; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "fail" || b == "fail" || a == "-" || b == "-" || b == 0) print "-"; else printf "%.3g", a / b }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "fail" || b == "fail") print "fail"; else print a + b }'; }
pixels_of() {  # IMG file
  od -An -tu1 -N16 -v "$1" | tr -s ' \n' ' ' | awk '{ print ($13 * 256 + $14) * ($15 * 256 + $16) }'
}
ffmpeg_png() {  # IMG file, PNG file: ffmpeg's PNG of it
  ffmpeg -v error -nostdin -f gem_pipe -i "$1" -f image2pipe -c:v png "$2"
}

# One corpus file's row of figures.
measure() {  # file row-file
  local f="$1" d
  d="$(mktemp -d -p "$work")"
  local px new_png old_png ref_png="-" net ff new_pnm old_pnm gem ffpnm new_tiff old_tiff
  px="$(pixels_of "$f")"
  new_png="$(instructions "$d" "$duvoz" convert "$f" --format png -o "$d/new.png")"
  old_png="$(instructions "$d" "$before" convert "$f" --format png -o "$d/old.png")"
  [[ -n "$reference" ]] && ref_png="$(instructions "$d" "$reference" convert "$f" --format png -o "$d/ref.png")"
  gem="$(instructions "$d" gemtopnm "$f")"
  cp "$d/stdout" "$d/gem.pnm"
  net="$(sum "$gem" "$(instructions "$d" pnmtopng "$d/gem.pnm")")"
  cp "$d/stdout" "$d/net.png"
  ff="$(instructions "$d" ffmpeg -v error -nostdin -f gem_pipe -i "$f" -f image2pipe -c:v png "$d/ff.png")"
  new_pnm="$(instructions "$d" "$duvoz" convert "$f" --format pnm -o -)"
  old_pnm="$(instructions "$d" "$before" convert "$f" --format pnm -o -)"
  local codec=ppm
  [[ "$("$duvoz" info "$f" 2>/dev/null)" == *"black and white"* ]] && codec=pbm
  ffpnm="$(instructions "$d" ffmpeg -v error -nostdin -f gem_pipe -i "$f" -f image2pipe -c:v "$codec" -)"
  new_tiff="$(instructions "$d" "$duvoz" convert "$f" --format tiff -o "$d/new.tiff")"
  old_tiff="$(instructions "$d" "$before" convert "$f" --format tiff -o "$d/old.tiff")"
  # pnmtopng on the tool's own PNM where gemtopnm reads the file otherwise
  # (the XIMG layouts), for the sizes.
  if [[ "$gem" == fail ]]; then
    "$duvoz" convert "$f" --format pnm -o "$d/own.pnm" && pnmtopng "$d/own.pnm" >"$d/net.png" 2>/dev/null
  fi
  local bytes old_bytes net_bytes ff_bytes
  bytes="$(size_of "$d/new.png")"
  old_bytes="$(size_of "$d/old.png")"
  net_bytes="$(size_of "$d/net.png")"
  ff_bytes="$(size_of "$d/ff.png")"
  echo "| $(basename "$f" .img) | $(div "$new_png" "$px") | $(div "$old_png" "$px") | $(div "$ref_png" "$px") | $(div "$ref_png" "$new_png") | $(div "$net" "$px") | $(div "$ff" "$px") | $bytes | $old_bytes | $net_bytes | $(div "$bytes" "$net_bytes") | $ff_bytes | $(div "$new_pnm" "$px") | $(div "$old_pnm" "$px") | $(div "$gem" "$px") | $(div "$ffpnm" "$px") | $(div "$new_tiff" "$px") | $(div "$old_tiff" "$px") | $(div "$new_tiff" "$new_png") |" >"$2"
  rm -rf "$d"
}

order=(text_page ramp_dither noise_dither white_page white_strip camo_planar16 clouds_palette8 planet_rgb24
       clouds_ximg8 clouds_ximg8_strip planet_ximg24 planet_ximg24_strip)
files=()
for name in "${order[@]}"; do [[ -f "$corpus/$name.img" ]] && files+=("$corpus/$name.img"); done
for f in "$corpus"/*.img; do
  [[ " ${order[*]} " == *" $(basename "$f" .img) "* ]] || files+=("$f")
done

i=0
for f in "${files[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  measure "$f" "$work/row.$(printf %03d $i)" &
  i=$((i + 1))
done
wait

echo "| file | PNG instr/px | before | reference | reference / now | gemtopnm \\| pnmtopng | ffmpeg | PNG bytes | before | pnmtopng | bytes / pnmtopng | ffmpeg | PNM instr/px | before | gemtopnm | ffmpeg | TIFF instr/px | before | TIFF / PNG |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
cat "$work"/row.*

# Start-up: a 16 x 16 file to PNM.
pbmmake -white 16 16 | "$duvoz" encode - -o "$work/tiny.img"
echo
echo "| start-up, 16 x 16 to PNM (instructions) | now | before | reference |"
echo "|---|---:|---:|---:|"
echo "| duvoz convert | $(instructions "$work" "$duvoz" convert "$work/tiny.img" --format pnm -o -) | $(instructions "$work" "$before" convert "$work/tiny.img" --format pnm -o -) | $([[ -n "$reference" ]] && instructions "$work" "$reference" convert "$work/tiny.img" --format pnm -o - || echo -) |"

# PNG sizes on pictures outside the corpus: against pnmtopng on the tool's
# own PNM (gemtopnm reads few of these layouts), and ffmpeg's PNG.
if [[ -n "$samples" ]]; then
  echo
  echo "| picture | kind | PNG bytes | before | pnmtopng | bytes / pnmtopng | before / pnmtopng | ffmpeg |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|"
  for f in "$samples"/*.img; do
    "$duvoz" convert "$f" --format pnm -o "$work/s.pnm" 2>/dev/null || continue
    pnmtopng "$work/s.pnm" >"$work/s-net.png" 2>/dev/null || continue
    rm -f "$work/s-new.png" "$work/s-old.png" "$work/s-ff.png"
    "$duvoz" convert "$f" --format png -o "$work/s-new.png" 2>/dev/null || true
    "$before" convert "$f" --format png -o "$work/s-old.png" 2>/dev/null || true
    ffmpeg_png "$f" "$work/s-ff.png" 2>/dev/null || true
    kind="$("$duvoz" info "$f" 2>/dev/null | sed -n 's/^ *colours: *//p' | head -n 1 | cut -c1-40)"
    new="$(size_of "$work/s-new.png")"
    old="$(size_of "$work/s-old.png")"
    net="$(size_of "$work/s-net.png")"
    echo "| $(basename "$f" .img) | $kind | $new | $old | $net | $(div "$new" "$net") | $(div "$old" "$net") | $(size_of "$work/s-ff.png") |"
  done
fi
