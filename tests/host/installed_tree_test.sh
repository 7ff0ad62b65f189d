#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and uses it as another project
# would: examples/host.c built through find_package and through pkg-config,
# and the installed tool converting the sample. (The Debian package is
# tested installed on the system: tests/package/run.)
#   installed_tree_test.sh BUILD_DIR SOURCE_DIR [SANITIZE]
# With SANITIZE ON the installed module carries the sanitizers' runtime, so
# the hosts built here get the same flags.
set -eu
build=$1
source=$2
cflags=""
if [ "${3:-OFF}" = "ON" ]; then cflags="-fsanitize=address,undefined"; fi
sample=$source/examples/sample.img
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
module=$(find "$prefix" -name 'libduvoz_oza.so.1' | head -n 1)
test -n "$module" || { echo "no module installed"; exit 1; }
test -f "$prefix/include/duvoz_oza.h" || { echo "no header installed"; exit 1; }
test -x "$prefix/bin/duvoz" || { echo "no tool installed"; exit 1; }
gzip -dc "$prefix/share/man/man1/duvoz.1.gz" | grep -q '^\.SH NAME' || { echo "no manual page installed"; exit 1; }

# find_package
cmake -S "$source/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" > "$work/cmake.log"
cmake --build "$work/cmake-build" > "$work/build.log"
"$work/cmake-build/host" "$module" "$sample" > "$work/cmake-run.txt"
grep -q '^header: kind 4, 480 x 178 pixels' "$work/cmake-run.txt" || { echo "find_package build: wrong output"; cat "$work/cmake-run.txt"; exit 1; }

# pkg-config
pcdir=$(dirname "$(find "$prefix" -name duvoz_oza.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs duvoz_oza)
module_var=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=module duvoz_oza)
test -f "$module_var" || { echo "pkg-config names no module file: $module_var"; exit 1; }
cc -std=c11 $cflags -o "$work/pc-host" "$source/examples/host.c" $flags -ldl
LD_LIBRARY_PATH=$(dirname "$module")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$work/pc-host" "$module" "$sample" > "$work/pc-run.txt"
cmp "$work/cmake-run.txt" "$work/pc-run.txt" || { echo "pkg-config build: different output"; exit 1; }

# The installed tool finds the installed module on its own.
env -u DUVOZ_MODULE "$prefix/bin/duvoz" convert "$sample" -o "$work/sample.png"
test -s "$work/sample.png"

echo "installed tree: find_package, pkg-config and tool all fine"
