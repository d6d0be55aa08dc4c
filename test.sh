#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
# qmllint checks the views against their typed C++ types; any warning fails.
lint=$(cmake --build build --target views_qmllint 2>&1) || { echo "$lint"; exit 1; }
if grep -q "Warning:" <<<"$lint"; then echo "$lint"; echo "qmllint found warnings in Views/" >&2; exit 1; fi
ctest --test-dir build --output-on-failure --parallel "$jobs"

# The readers face untrusted files (frames, stored scans, JSON) and the service
# client untrusted answers and coroutine lifetimes, and the session files,
# names and records of the sessions layer meet outside data too, and the scan
# run's workers outlive stopped runs: their tests run again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON \
      -DCORVANE_BUILD_BENCH=OFF
cmake --build build-sanitize --parallel "$jobs" --target engine_tests storage_tests service_tests \
      service_integration_tests signin_tests sessions_tests viewmodels_tests
/usr/bin/python3 tools/fixtures/make_fixtures.py build-sanitize/fixtures
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-sanitize/bin/engine_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-sanitize/bin/storage_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-sanitize/bin/service_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-sanitize/bin/service_integration_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen build-sanitize/bin/sessions_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=tools/lsan-suppressions.txt \
      QT_QPA_PLATFORM=offscreen build-sanitize/bin/viewmodels_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 tools/with-keyring.sh build-sanitize/bin/signin_tests \
      --gtest_brief=1 --gtest_filter=-NoSecretStore*
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/corvane-no-bus \
      build-sanitize/bin/signin_tests --gtest_brief=1 --gtest_filter=NoSecretStore*

# Fuzzing: every parser of outside input has a libFuzzer target that runs for
# a short, bounded time from its seeds. libFuzzer needs clang, so this is a
# separate build of the libraries and the fuzz targets only.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DCORVANE_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
parsers=(settings_json scan_cache_json scan_cache_blob service_answer http_date loopback_request redact
         nina_session json_scanner labels upload_ledger)
cmake --build build-fuzz --parallel "$jobs" --target fits_fuzz tile_fuzz xisf_fuzz "${parsers[@]/%/_fuzz}"

# A failing run names the target and where libFuzzer left the input.
run_fuzz() {
  local target=$1 seconds=$2
  shift 2
  mkdir -p "build-fuzz/corpus/$target"
  if ! build-fuzz/bin/${target}_fuzz -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
         -artifact_prefix="build-fuzz/${target}-" "$@" >"build-fuzz/$target.log" 2>&1; then
    tail -n 60 "build-fuzz/$target.log"
    echo "fuzz target ${target}_fuzz found a failure; the input is in build-fuzz/${target}-*" >&2
    exit 1
  fi
  echo "${target}_fuzz: $(grep -Eo '^Done [0-9]+ runs' "build-fuzz/$target.log") in ${seconds} s, no failure"
}

# The frame readers, from the fixture frames.
fuzz_seconds=${CORVANE_FUZZ_SECONDS:-25}
rm -rf build-fuzz/seeds
mkdir -p build-fuzz/seeds/fits build-fuzz/seeds/tile build-fuzz/seeds/xisf
cp build/fixtures/*.fits build-fuzz/seeds/fits/
cp build/fixtures/rice-*.fits build/fixtures/refuse-*.fits build-fuzz/seeds/tile/
cp build/fixtures/*.xisf build-fuzz/seeds/xisf/
for target in fits tile xisf; do
  run_fuzz "$target" "$fuzz_seconds" -max_len=16384 "build-fuzz/corpus/$target" "build-fuzz/seeds/$target"
done

# The other parsers, from the seeds and dictionaries tools/fixtures made
# (gen_fuzz_seeds.py) and the inputs of past findings. One allocation above
# 64 MB from inputs of at most 16 KB is a finding. Together they take about
# two minutes.
parser_seconds=${CORVANE_FUZZ_PARSER_SECONDS:-10}
for target in "${parsers[@]}"; do
  options=(-max_len=16384 -malloc_limit_mb=64)
  [[ -f build/fixtures/fuzz/$target.dict ]] && options+=(-dict="build/fixtures/fuzz/$target.dict")
  inputs=("build-fuzz/corpus/$target" "build/fixtures/fuzz/$target")
  [[ -d tests/fuzz/regressions/${target}_fuzz ]] && inputs+=("tests/fuzz/regressions/${target}_fuzz")
  run_fuzz "$target" "$parser_seconds" "${options[@]}" "${inputs[@]}"
done
