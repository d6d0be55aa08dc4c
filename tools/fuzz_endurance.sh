#!/usr/bin/env bash
# Endurance run of fuzz targets: each target given runs for SECONDS at once
# with the others, all pinned to the CPUs in CORVANE_FUZZ_CPUS (a taskset
# list, "0-2" by default) so that a shared machine keeps its other cores.
# Needs build-fuzz (test.sh's fuzz build) and build/fixtures; each target
# continues from build-fuzz/corpus/<target>, its seeds and its regressions.
# Prints per target: executions, libFuzzer's final cov/ft and the findings.
#   tools/fuzz_endurance.sh SECONDS TARGET...      (TARGET as in test.sh: fits, redact, ...)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=$1
shift
cpus=${CORVANE_FUZZ_CPUS:-0-2}
out=build-fuzz/endurance
mkdir -p "$out"
pids=()
for target in "$@"; do
  options=(-max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 -print_final_stats=1
           -artifact_prefix="$out/${target}-")
  inputs=("build-fuzz/corpus/$target")
  case $target in
    fits | xisf | tile)
      options+=(-max_len=16384)
      inputs+=("build-fuzz/seeds/$target")
      ;;
    *)
      options+=(-max_len=16384 -malloc_limit_mb=64)
      [[ -f build/fixtures/fuzz/$target.dict ]] && options+=(-dict="build/fixtures/fuzz/$target.dict")
      inputs+=("build/fixtures/fuzz/$target")
      ;;
  esac
  [[ -d tests/fuzz/regressions/${target}_fuzz ]] && inputs+=("tests/fuzz/regressions/${target}_fuzz")
  mkdir -p "build-fuzz/corpus/$target"
  # Keeps going after a finding, so one run reports every kind it meets.
  taskset -c "$cpus" build-fuzz/bin/${target}_fuzz "${options[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 "${inputs[@]}" >"$out/$target.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
# Fork mode's last progress line: "#<executions>: cov: .. ft: .. corp: ..
# exec/s .. oom/timeout/crash: a/b/c ...".
for target in "$@"; do
  last=$(grep -E '^#[0-9]+: cov:' "$out/$target.log" | tail -n 1)
  execs=$(grep -Eo '^#[0-9]+' <<<"$last" | tr -d '#')
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' <<<"$last")
  problems=$(grep -Eo 'oom/timeout/crash: [0-9/]+' <<<"$last")
  echo "$target: ${execs:-0} executions, $cov, $problems, $(ls "$out/${target}-"* 2>/dev/null | wc -l) inputs kept"
done
