#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

# The readers face untrusted files (frames, stored scans, JSON) and the service
# client untrusted answers and coroutine lifetimes: their tests
# run again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON \
      -DCORVANE_BUILD_BENCH=OFF
cmake --build build-sanitize --parallel "$jobs" --target engine_tests storage_tests service_tests \
      service_integration_tests signin_tests
/usr/bin/python3 tools/fixtures/make_fixtures.py build-sanitize/fixtures
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-sanitize/bin/engine_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-sanitize/bin/storage_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-sanitize/bin/service_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-sanitize/bin/service_integration_tests --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 tools/with-keyring.sh build-sanitize/bin/signin_tests \
      --gtest_brief=1 --gtest_filter=-NoSecretStore*
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/corvane-no-bus \
      build-sanitize/bin/signin_tests --gtest_brief=1 --gtest_filter=NoSecretStore*

# Fuzzing: each reader's libFuzzer target runs for a short, bounded time from
# the fixtures as seeds. libFuzzer needs clang, so this is a separate build of
# the engine and the fuzz targets only.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DCORVANE_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build build-fuzz --parallel "$jobs" --target fits_fuzz tile_fuzz xisf_fuzz
fuzz_seconds=${CORVANE_FUZZ_SECONDS:-25}
rm -rf build-fuzz/seeds
mkdir -p build-fuzz/seeds/fits build-fuzz/seeds/tile build-fuzz/seeds/xisf
cp build/fixtures/*.fits build-fuzz/seeds/fits/
cp build/fixtures/rice-*.fits build/fixtures/refuse-*.fits build-fuzz/seeds/tile/
cp build/fixtures/*.xisf build-fuzz/seeds/xisf/
for target in fits tile xisf; do
  mkdir -p "build-fuzz/corpus/$target"
  if ! build-fuzz/bin/${target}_fuzz -max_total_time="$fuzz_seconds" -max_len=16384 -rss_limit_mb=4096 \
         -timeout=30 -artifact_prefix="build-fuzz/${target}-" \
         "build-fuzz/corpus/$target" "build-fuzz/seeds/$target" >"build-fuzz/$target.log" 2>&1; then
    tail -n 60 "build-fuzz/$target.log"
    echo "fuzz target ${target}_fuzz found a failure; the input is in build-fuzz/${target}-*" >&2
    exit 1
  fi
  echo "${target}_fuzz: $(grep -Eo '^Done [0-9]+ runs' "build-fuzz/$target.log") in ${fuzz_seconds} s, no failure"
done
