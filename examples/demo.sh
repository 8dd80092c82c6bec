#!/usr/bin/env bash
# Runs ZELT on a fresh copy of the sample node: -SCAN, -VIEW for one downlink, -KILL,
# then shows the filebox tree, one TOBESENT.$$$ and the log.
#   demo.sh <zelt program> <demo directory>
set -euo pipefail

zelt=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
demo=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$demo"
mkdir -p "$demo"
cp -R "$here/node/." "$demo/"
mkdir -p "$demo/c/ZELT"
cp "$here/ZELT.CTL" "$demo/c/ZELT/ZELT.CTL"
for dir in BOXES PACKETS FLAGS BASE TMP LOG SPECIAL; do mkdir -p "$demo/c/FIDO/$dir"; done

# The sample node lives on drive C: of the demo directory.
export ZELT_DRIVE_C
ZELT_DRIVE_C=$(cd "$demo/c" && pwd)
cd "$demo"

run() {
  echo
  echo "\$ zelt C:\\ZELT\\ZELT.CTL $*"
  local status=0
  "$zelt" 'C:\ZELT\ZELT.CTL' "$@" > console.txt || status=$?
  # Progress lines end in a carriage return and are overwritten; show what stays on screen.
  sed 's/.*\r//' console.txt | grep -v '^ *$' || true
  rm -f console.txt
  if [ "$status" -ne 0 ]; then
    echo "zelt $* ended with status $status" >&2
    exit "$status"
  fi
}

run -SCAN
run -VIEW 5020/100
run -KILL

echo
echo "== The node after the runs (size, path)"
(cd c && find FIDO -type f -printf '%8s  %p\n' | sort -k2)

list=$(find c/FIDO/BOXES -iname 'tobesent.$$$' | sort | head -n 1)
echo
echo "== ${list#c/}"
tr -d '\r' < "$list"

echo
echo "== FIDO/LOG/ZELT.LOG"
tr -d '\r' < c/FIDO/LOG/ZELT.LOG
