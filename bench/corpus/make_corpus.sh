#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmark corpus: GEM IMG files written by `duvoz encode` from
# pictures that netpbm's generators make. Every step is deterministic (fixed
# text, fixed random seeds), so the same tools give the same files.
#
#   make_corpus.sh DUVOZ OUTDIR
#
# DUVOZ is the duvoz tool (with its encode command). The source pictures go
# to OUTDIR/source, the IMG files to OUTDIR. Files already built are kept.
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 DUVOZ OUTDIR" >&2
  exit 2
fi
duvoz="$1"
out="$2"
src="$out/source"
mkdir -p "$src"

for tool in pbmtext pbmmake pgmramp pgmnoise pamditherbw pamscale pamcut pnmpaste pnmpad \
            pamtopnm ppmforge ppmpat pnmremap; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (Debian package netpbm)" >&2; exit 1; }
done
if ! "$duvoz" encode --help >/dev/null 2>&1; then
  echo "$0: $duvoz has no encode command" >&2
  exit 1
fi

# Writes $2 from the command $1 unless $2 exists; a failed command leaves nothing.
make_once() {
  local target="$2"
  [[ -s "$target" ]] && return 0
  if ! bash -o pipefail -c "$1" >"$target.part"; then
    rm -f "$target.part"
    echo "$0: could not make $target" >&2
    return 1
  fi
  mv "$target.part" "$target"
}

# A page of running text: words taken in a fixed order from this paragraph.
text_lines() {
  local words
  words=$(cat <<'EOF'
The module reads each scan line through a small buffer and hands it on at once, so a
page of any height takes the same memory. Solid runs fill whole words, bit strings are
copied eight bytes at a time, and a line that repeats the one before costs only its
delivery. Printers, scanners and fax machines wrote these files for decades; a viewer
that opens them should do so quickly, without surprises, and without reading a byte
more than the codes ask for. Measure, then change one thing, then measure again.
EOF
  )
  # 58 lines of about 95 characters, each starting a few words further on.
  local list=() count line i
  read -r -d '' -a list <<<"$words" || true
  count=${#list[@]}
  for ((line = 0; line < 58; line++)); do
    local text=""
    for ((i = 0; i < 16; i++)); do
      text+="${list[(line * 7 + i) % count]} "
    done
    echo "$text"
  done
}

# The four-plane palette and the 8-bit kind's sixteen colours, as PPM maps.
planar_map() {
  echo "P3 16 1 255"
  echo "0 0 0  0 128 128  128 0 128  0 0 128  128 128 0  0 128 0  128 0 0  0 0 0"
  echo "192 192 192  0 255 255  255 0 255  0 0 255  255 255 0  0 255 0  255 0 0  255 255 255"
}
palette8_map() {
  echo "P3 16 1 255"
  echo "0 0 0  0 0 170  0 170 0  0 170 170  170 0 0  170 0 170  170 85 0  170 170 170"
  echo "85 85 85  85 85 255  85 255 85  85 255 255  255 85 85  255 85 255  255 255 85  255 255 255"
}

text_lines >"$src/text.txt"
planar_map >"$src/planar16.map.ppm"
palette8_map >"$src/palette8.map.ppm"

# A text page as a 400 dpi scan would give it: the bitmap font scaled up
# smoothly and thresholded, so the glyph edges are not blocky.
make_once "pbmtext -builtin bdf <'$src/text.txt' | pamscale -width 3200 | pamditherbw -threshold \
  | pamtopnm | pnmpad -white -left 100 -right 100 -top 200 -bottom 200 | pamcut -width 3400 -height 4400 \
  -pad" "$src/text_page.pbm"
# Grey ramps and noise through an ordered dither and error diffusion.
make_once "pgmramp -lr 4000 4000 | pamditherbw -dither8 | pamtopnm" "$src/ramp_dither.pbm"
make_once "pgmnoise -randomseed=7 4000 4000 | pamditherbw -floyd -randomseed=7 | pamtopnm" \
  "$src/noise_dither.pbm"
# A large page that is white but for a block of text near its top: most
# lines repeat the line before.
make_once "pbmmake -white 8000 8000 | pnmpaste <(pamcut -top 0 -height 1400 '$src/text_page.pbm') 600 500" \
  "$src/white_page.pbm"
# The same page, 100 lines of it through the text, for the memory comparison.
make_once "pamcut -top 1000 -height 100 '$src/white_page.pbm'" "$src/white_strip.pbm"
# Colour pictures: camouflage blobs in the four-plane palette, clouds in the
# 8-bit kind's colours and in full colour.
make_once "ppmpat -camo -randomseed=11 2000 1500 | pnmremap -nofloyd -mapfile='$src/planar16.map.ppm'" \
  "$src/camo_planar16.ppm"
make_once "ppmforge -clouds -seed 5 -width 2000 -height 1500 \
  | pnmremap -floyd -randomseed=5 -mapfile='$src/palette8.map.ppm'" "$src/clouds_palette8.ppm"
make_once "ppmforge -seed 3 -width 2000 -height 1500" \
  "$src/planet_rgb24.ppm"
# The layouts of XIMG files: clouds in 255 colours of their own on 8 planes,
# the planet as chunky 24-bit colour; and 100 lines of each, to show that
# memory does not grow with the height.
make_once "ppmforge -clouds -seed 9 -width 2000 -height 1500" "$src/clouds_ximg8.ppm"
make_once "cat '$src/planet_rgb24.ppm'" "$src/planet_ximg24.ppm"
make_once "pamcut -top 700 -height 100 '$src/clouds_ximg8.ppm'" "$src/clouds_ximg8_strip.ppm"
make_once "pamcut -top 700 -height 100 '$src/planet_ximg24.ppm'" "$src/planet_ximg24_strip.ppm"

encode() {
  local name="$1" kind="$2"
  local target="$out/$name.img"
  [[ -s "$target" ]] && return 0
  local source
  source=$(ls "$src/$name".p?m)
  "$duvoz" encode "$source" --kind "$kind" -o "$target.part.img"
  mv "$target.part.img" "$target"
}

encode text_page mono
encode ramp_dither mono
encode noise_dither mono
encode white_page mono
encode white_strip mono
encode camo_planar16 planar16
encode clouds_palette8 palette8
encode planet_rgb24 rgb24
encode clouds_ximg8 ximg8
encode planet_ximg24 ximg24
encode clouds_ximg8_strip ximg8
encode planet_ximg24_strip ximg24

ls -l "$out"/*.img
