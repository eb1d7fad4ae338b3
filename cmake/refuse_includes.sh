#!/bin/sh
# A compiler launcher that refuses a translation unit which read a file under a folder. It runs the
# compile, then reads the depfile the compiler wrote (-MF) and fails, removing the object, when a
# listed file's real path lies under the folder: what the preprocessor opened is judged, so a path
# relative to the source, a search path or a macro naming the file all end the same way.
# usage: refuse_includes.sh <folder> <compiler command...>
set -u
folder=$(realpath -m "$1") || exit 2
shift
"$@" || exit $?
dep='' out='' prev=''
for arg in "$@"; do
  case $prev in
    -MF) dep=$arg ;;
    -o) out=$arg ;;
  esac
  prev=$arg
done
if [ -z "$dep" ] || [ ! -f "$dep" ]; then
  echo "refuse_includes: the compile wrote no depfile (-MF), so what it read cannot be judged" >&2
  [ -n "$out" ] && rm -f "$out"
  exit 1
fi
# The depfile is "object: file file \" lines; the object's own name is dropped.
read_files=$(sed -e 's/^[^ ]*: *//' -e 's/\\$//' "$dep" | tr ' ' '\n' | grep -v '^$' | xargs -r realpath -m --)
breach=$(printf '%s\n' "$read_files" | awk -v dir="$folder/" 'index($0, dir) == 1' | head -n 5)
if [ -n "$breach" ]; then
  echo "refuse_includes: ${out:-the object} includes files under $folder, which this library may not read:" >&2
  printf '  %s\n' $breach >&2
  [ -n "$out" ] && rm -f "$out"
  rm -f "$dep"
  exit 1
fi
