#!/bin/sh
# SPDX-License-Identifier: MIT
# Draws examples/sample.img, the project's own GEM IMG sample: a dithered
# elliptical ramp with a line of text under it, made with Debian's netpbm
# (pgmramp, pamditherbw, pbmtext, pamenlarge, pnmpad, pamcat, pamtopnm,
# pbmtogem). Ordered dithering keeps the result the same on every run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pgmramp -ellipse 480 120 | pamditherbw -dither8 | pamtopnm > "$work/ramp.pbm"
pbmtext -builtin bdf "duvoz_oza: GEM IMG via a real host" | pamenlarge 2 > "$work/text.pbm"
pnmpad -white -width 480 -halign 0.5 "$work/text.pbm" > "$work/title.pbm"
pamcat -topbottom "$work/ramp.pbm" "$work/title.pbm" | pamtopnm > "$work/sample.pbm"
pbmtogem "$work/sample.pbm" > "$here/sample.img"
echo "wrote $here/sample.img"
