#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process figures for converting each corpus file to PNM with
#   duvoz convert FILE --format pnm -o -
# against netpbm's gemtopnm and ffmpeg's GEM reader (-f gem_pipe), where
# installed. Output goes to /dev/null in every case.
#
#   compare.sh [--duvoz PATH] [--corpus DIR] [--runs N] [--no-wall]
#
# Instructions are counted by callgrind and are the figure to trust on a
# busy machine; wall time is hyperfine's median of N runs; peak memory is
# the maximum resident set from GNU time. Prints one Markdown table, the
# fixed cost of a tiny file, and the targets with PASS or MISS.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
duvoz="$root/build-bench/duvoz"
corpus=""
runs=10
wall=1
while (($# > 0)); do
  case "$1" in
    --duvoz) duvoz="$2"; shift 2 ;;
    --corpus) corpus="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --no-wall) wall=0; shift ;;
    *) echo "usage: $0 [--duvoz PATH] [--corpus DIR] [--runs N] [--no-wall]" >&2; exit 2 ;;
  esac
done
[[ -n "$corpus" ]] || corpus="$(dirname "$duvoz")/bench/corpus"
[[ -x "$duvoz" ]] || { echo "$0: no duvoz tool at $duvoz (--duvoz)" >&2; exit 1; }
ls "$corpus"/*.img >/dev/null 2>&1 || { echo "$0: no .img files in $corpus (ninja bench_corpus)" >&2; exit 1; }
for tool in valgrind pamtopnm; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "$0: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }
if ((wall)) && ! command -v hyperfine >/dev/null; then
  echo "$0: hyperfine is missing; wall times are left out" >&2
  wall=0
fi

tools=(duvoz)
command -v gemtopnm >/dev/null && tools+=(gemtopnm)
command -v ffmpeg >/dev/null && tools+=(ffmpeg)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Header words 1, 2, 6, 7 and 8: length, planes, width, height, extra.
header_words() {
  od -An -tu1 -N18 -v "$1" | tr -s ' \n' ' ' | awk '{
    for (i = 0; i < 9; i++) w[i] = $(2 * i + 1) * 256 + $(2 * i + 2)
    print w[1], w[2], w[6], w[7], w[8] }'
}

kind_of() {  # headerLength planes extra
  if (($2 == 1)); then echo mono
  elif (($1 != 9 && $2 >= 5 && $2 <= 8)); then echo "ximg$2"
  elif (($1 != 9 && ($2 == 16 || $2 == 24 || $2 == 32))); then echo "chunky$2"
  elif (($1 != 9)); then echo planar16
  elif (($3 % 2 == 1)); then echo palette8
  else echo rgb24
  fi
}

# The command line of tool $1 on file $2 with image kind $3.
command_for() {
  case "$1" in
    duvoz) echo "$duvoz convert $2 --format pnm -o -" ;;
    gemtopnm) echo "gemtopnm $2" ;;
    ffmpeg)
      local codec=ppm
      [[ "$3" == mono ]] && codec=pbm
      echo "ffmpeg -v error -nostdin -f gem_pipe -i $2 -f image2pipe -c:v $codec -" ;;
  esac
}

# Instructions of the whole process, or "fail" when it exits non-zero.
instructions() {
  local log="$work/vg.log"
  # shellcheck disable=SC2086
  if valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" $1 >/dev/null 2>"$log"; then
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$log"
  else
    echo fail
  fi
}

peak_kib() {
  # shellcheck disable=SC2086
  if /usr/bin/time -f '%M' -o "$work/rss" $1 >/dev/null 2>/dev/null; then cat "$work/rss"; else echo fail; fi
}

median_ms() {
  if hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/h.json" "$1" >/dev/null 2>&1; then
    grep -o '"median": *[0-9.e+-]*' "$work/h.json" | head -n 1 | awk '{ printf "%.1f", $2 * 1000 }'
  else
    echo fail
  fi
}

# The decoded picture, in a canonical PNM form, for telling whether two
# tools agree.
picture_sum() {
  # shellcheck disable=SC2086
  { $1 2>/dev/null | pamtopnm 2>/dev/null || true; } | md5sum | cut -d' ' -f1
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "fail" || b == "fail" || b == 0) print "-"; else printf "%.3g", a / b }'; }
per_pixel() { awk -v a="$1" -v p="$2" 'BEGIN { if (a == "fail") print "fail"; else printf "%.3g", a / p }'; }
mib() { awk -v k="$1" 'BEGIN { if (k == "fail") print "fail"; else printf "%.1f", k / 1024 }'; }

# The corpus in a fixed order, one-plane files first; anything else after.
order=(text_page ramp_dither noise_dither white_page white_strip camo_planar16 clouds_palette8 planet_rgb24
       clouds_ximg8 clouds_ximg8_strip planet_ximg24 planet_ximg24_strip)
files=()
for name in "${order[@]}"; do [[ -f "$corpus/$name.img" ]] && files+=("$corpus/$name.img"); done
for f in "$corpus"/*.img; do
  name="$(basename "$f" .img)"
  [[ " ${order[*]} " == *" $name "* ]] || files+=("$f")
done

declare -A instr rss ms same
declare -A file_kind file_pixels
for f in "${files[@]}"; do
  name="$(basename "$f" .img)"
  read -r hl planes width height extra < <(header_words "$f")
  kind="$(kind_of "$hl" "$planes" "$extra")"
  file_kind[$name]="$kind"
  file_pixels[$name]=$((width * height))
  reference=""
  for tool in "${tools[@]}"; do
    cmd="$(command_for "$tool" "$f" "$kind")"
    echo "$name: $tool" >&2
    instr[$name,$tool]="$(instructions "$cmd")"
    rss[$name,$tool]="$(peak_kib "$cmd")"
    if ((wall)); then ms[$name,$tool]="$(median_ms "$cmd")"; else ms[$name,$tool]="-"; fi
    sum="$(picture_sum "$cmd")"
    [[ -n "$reference" ]] || reference="$sum"
    if [[ "$sum" == "$reference" ]]; then same[$name,$tool]=""; else same[$name,$tool]="*"; fi
  done
done

# The table.
header="| file | kind | pixels |"
rule="|---|---|---:|"
for tool in "${tools[@]}"; do header+=" $tool instr/px |"; rule+="---:|"; done
for tool in "${tools[@]}"; do
  [[ "$tool" == duvoz ]] && continue
  header+=" $tool / duvoz |"; rule+="---:|"
done
for tool in "${tools[@]}"; do header+=" $tool ms |"; rule+="---:|"; done
for tool in "${tools[@]}"; do header+=" $tool MiB |"; rule+="---:|"; done
echo
echo "$header"
echo "$rule"
for f in "${files[@]}"; do
  name="$(basename "$f" .img)"
  px="${file_pixels[$name]}"
  row="| $name | ${file_kind[$name]} | $px |"
  for tool in "${tools[@]}"; do row+=" $(per_pixel "${instr[$name,$tool]}" "$px")${same[$name,$tool]} |"; done
  for tool in "${tools[@]}"; do
    [[ "$tool" == duvoz ]] && continue
    row+=" $(ratio "${instr[$name,$tool]}" "${instr[$name,duvoz]}") |"
  done
  for tool in "${tools[@]}"; do row+=" ${ms[$name,$tool]} |"; done
  for tool in "${tools[@]}"; do row+=" $(mib "${rss[$name,$tool]}") |"; done
  echo "$row"
done
echo
echo "instr/px: instructions of the whole process per output pixel (callgrind). * : the tool's"
echo "picture differs from duvoz's. tool / duvoz: the tool's instructions over duvoz's."
echo "ms: median wall time of $runs runs (hyperfine). MiB: peak resident memory (GNU time)."

# The fixed cost: a 16 x 16 white page.
tiny="$work/tiny.img"
if command -v pbmmake >/dev/null && pbmmake -white 16 16 | "$duvoz" encode - -o "$tiny" 2>/dev/null; then
  line="fixed cost (16 x 16 file), instructions:"
  for tool in "${tools[@]}"; do line+=" $tool $(instructions "$(command_for "$tool" "$tiny" mono)"),"; done
  echo
  echo "${line%,}"
fi

# The targets.
verdict() { if [[ "$1" == 1 ]]; then echo PASS; else echo MISS; fi; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { print (a != "fail" && b != "fail" && a + 0 <= b + 0) ? 1 : 0 }'; }
lt() { awk -v a="$1" -v b="$2" 'BEGIN { print (a != "fail" && b != "fail" && a + 0 < b + 0) ? 1 : 0 }'; }
echo
echo "Targets:"
planar_reference=""
for f in "${files[@]}"; do
  name="$(basename "$f" .img)"
  if [[ "${file_kind[$name]}" == planar16 && " ${tools[*]} " == *" gemtopnm "* ]]; then
    planar_reference="$(per_pixel "${instr[$name,gemtopnm]}" "${file_pixels[$name]}")"
    break
  fi
done
for f in "${files[@]}"; do
  name="$(basename "$f" .img)"
  px="${file_pixels[$name]}"
  ours="$(per_pixel "${instr[$name,duvoz]}" "$px")"
  if [[ "${file_kind[$name]}" == mono ]]; then
    line="$name: $ours instr/px, below 1: $(verdict "$(lt "$ours" 1)")"
    if [[ " ${tools[*]} " == *" gemtopnm "* ]]; then
      theirs="${instr[$name,gemtopnm]}"
      line+="; at most 1/20 of gemtopnm ($(ratio "$theirs" "${instr[$name,duvoz]}")x fewer): "
      line+="$(verdict "$(le "$(awk -v a="${instr[$name,duvoz]}" 'BEGIN { print a * 20 }')" "$theirs")")"
    fi
  elif [[ "${file_kind[$name]}" == ximg* || "${file_kind[$name]}" == chunky* ]]; then
    # The layouts of XIMG files: against FFmpeg, which reads them all.
    line="$name: $ours instr/px"
    if [[ " ${tools[*]} " == *" ffmpeg "* ]]; then
      theirs="${instr[$name,ffmpeg]}"
      line+="; at most 1/10 of ffmpeg ($(ratio "$theirs" "${instr[$name,duvoz]}")x fewer): "
      line+="$(verdict "$(le "$(awk -v a="${instr[$name,duvoz]}" 'BEGIN { print a * 10 }')" "$theirs")")"
    fi
    if [[ -n "$planar_reference" ]]; then
      line+="; gemtopnm reads none of them, its four-plane file takes $planar_reference instr/px"
    fi
  else
    line="$name: $ours instr/px, below 4: $(verdict "$(lt "$ours" 4)")"
    if [[ -n "$planar_reference" ]]; then
      line+="; at most 1/10 of gemtopnm's four-plane $planar_reference instr/px: "
      line+="$(verdict "$(le "$(awk -v a="$ours" 'BEGIN { print a * 10 }')" "$planar_reference")")"
    fi
  fi
  echo "  $line"
done
if [[ -n "${rss[white_page,duvoz]:-}" && -n "${rss[white_strip,duvoz]:-}" ]]; then
  line="memory, 8000 x 8000 against 8000 x 100:"
  for tool in "${tools[@]}"; do
    line+=" $tool $(ratio "${rss[white_page,$tool]}" "${rss[white_strip,$tool]}")x,"
  done
  echo "  ${line%,}; duvoz at most 2x: $(verdict "$(le "${rss[white_page,duvoz]}" "$((2 * ${rss[white_strip,duvoz]}))")")"
fi
for pair in clouds_ximg8 planet_ximg24; do
  [[ -n "${rss[$pair,duvoz]:-}" && -n "${rss[${pair}_strip,duvoz]:-}" ]] || continue
  line="memory, $pair 2000 x 1500 against 2000 x 100:"
  for tool in "${tools[@]}"; do
    [[ -n "${rss[$pair,$tool]:-}" ]] && line+=" $tool $(ratio "${rss[$pair,$tool]}" "${rss[${pair}_strip,$tool]}")x,"
  done
  echo "  ${line%,}; duvoz at most 1.2x: $(verdict "$(le "${rss[$pair,duvoz]}" "$(awk -v k="${rss[${pair}_strip,duvoz]}" 'BEGIN { print k * 1.2 }')")")"
done
