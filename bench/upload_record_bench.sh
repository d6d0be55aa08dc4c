#!/usr/bin/env bash
# Runs upload_record_bench and, on the same files in the same run, sha256sum
# (one process, so one core each), and prints both speeds in bytes per second.
#
#   bench/upload_record_bench.sh [DIR]   (default /tmp/corvane-upload-frames)
#
# BENCH names another upload_record_bench executable (default
# build/bin/upload_record_bench).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dir="${1:-/tmp/corvane-upload-frames}"
bench="${BENCH:-$here/../build/bin/upload_record_bench}"
/usr/bin/python3 "$here/make_upload_frames.py" "$dir"
lscpu | sed -n 's/^Model name: *//p'
grep -qw sha_ni /proc/cpuinfo && echo "SHA instructions: yes (sha_ni)" || echo "SHA instructions: no"
taskset -c 2 "$bench" "$dir"
# sha256sum over the same frames, whole files, page cache warm (one pass first).
bytes=$(find "$dir/frames" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
find "$dir/frames" -type f -print0 | xargs -0 cat > /dev/null
best=""
for _ in 1 2 3; do
  start=$(date +%s.%N)
  find "$dir/frames" -type f -print0 | taskset -c 2 xargs -0 sha256sum > /dev/null
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
done
printf 'sha256sum: %d bytes in %.3f s  %.1f MB/s\n' "$bytes" "$best" "$(echo "$bytes / $best / 1000000" | bc -l)"
