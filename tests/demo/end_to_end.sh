#!/usr/bin/env bash
# The demo host on the host build over a copy of the shipped demo volume.
#   end_to_end.sh PREPARE_TOOL DEMO_SCAN WORK_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prepare=$1
scan=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
"$prepare" "$here/../../demo/volume" "$work/before"
cp -r "$work/before" "$work/volume"
set +e
"$scan" "$work/volume" >"$work/report.txt"
code=$?
set -e
"$here/check_scan.sh" "$work/report.txt" "$work/volume" "$work/before" "$code"
