#!/bin/sh
# SPDX-License-Identifier: MIT
# What the desktop calls a file named *.img: GEM pictures are image/x-gem,
# and disk images and text that share the name are not.
#   mime_typing_test.sh SOURCE_DIR [MIME_PACKAGE]
# With MIME_PACKAGE, the types come from a scratch database of the system's
# own entries and that package; without, from the installed database.
# Types are asked of `gio info` (GLib's rules) and `xdg-mime query
# filetype` (outside a desktop session, File::MimeInfo's rules). The samples
# come from DUVOZ_SAMPLES, by default ../shared/samples/gem beside the
# repository; without them only the project's own sample is typed.
set -eu
source=$1
package=${2:-}
samples=${DUVOZ_SAMPLES:-$source/../shared/samples/gem}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$package" ]; then
  mkdir -p "$work/xdg/mime/packages"
  cp /usr/share/mime/packages/*.xml "$package" "$work/xdg/mime/packages/"
  # A scratch database: no need to wait for every file to reach the disk.
  PKGSYSTEM_ENABLE_FSYNC=0 update-mime-database "$work/xdg/mime" > /dev/null 2>&1
  XDG_DATA_DIRS=$work/xdg
  XDG_DATA_HOME=$work/home
  export XDG_DATA_DIRS XDG_DATA_HOME
fi

# Files that are not GEM pictures, all named *.img: a zero-filled disk
# image, FAT boot sectors (a short jump EB xx 90, a near jump E9) and text.
head -c 65536 /dev/zero > "$work/zero.img"
fat_image() {
  { printf "$1"; printf 'mkfs.fat\000\002\001'; head -c 496 /dev/zero; printf '\125\252'; head -c 65024 /dev/zero; } > "$2"
}
fat_image '\353\074\220' "$work/fat.img"
fat_image '\351\000\001' "$work/fat-near-jump.img"
printf 'A text file that happens to be called .img\n' > "$work/text.img"

failures=0
expect() {
  want=$1
  file=$2
  gio_type=$(gio info -a standard::content-type "$file" | sed -n 's/^ *standard::content-type: //p')
  xdg_type=$(xdg-mime query filetype "$file")
  for got in "gio info:$gio_type" "xdg-mime:$xdg_type"; do
    type=${got#*:}
    case $want in
      image/x-gem) ok=$([ "$type" = image/x-gem ] && echo yes || echo no) ;;
      other) ok=$([ "$type" != image/x-gem ] && [ -n "$type" ] && echo yes || echo no) ;;
    esac
    if [ "$ok" = no ]; then
      echo "$(basename "$file"): ${got%%:*} says '$type', expected $want"
      failures=$((failures + 1))
    fi
  done
}

for file in "$work/zero.img" "$work/fat.img" "$work/fat-near-jump.img" "$work/text.img"; do
  expect other "$file"
done
expect image/x-gem "$source/examples/sample.img"
count=0
if [ -d "$samples" ]; then
  for file in "$samples"/*.img; do
    [ -f "$file" ] || continue
    expect image/x-gem "$file"
    count=$((count + 1))
  done
else
  echo "no samples in $samples: only the project's own sample typed"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures wrong types"
  exit 1
fi
echo "MIME types right for 4 other files, the project's sample and $count samples"
