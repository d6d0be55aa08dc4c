// What raising an error costs. An engine Error captures its stack when it is
// made: the scan raises one for every unreadable file. In a program that
// links the storage library (as the application does), every other exception
// records where it was thrown as well (storage/ThrowSites). error_bench is
// built both ways: error_bench with that throw hook, error_bench_no_hook
// without it (plain exceptions as the C++ runtime alone raises them).
#include <benchmark/benchmark.h>

#include <exception>
#include <stdexcept>

#include "engine/base/Error.h"
#if CORVANE_BENCH_THROW_HOOK
#include "storage/ThrowSites.h"
#endif

namespace {

// Raises `depth` calls down; a negative depth returns without raising.
[[gnu::noinline]] int RaiseEngineError(int depth) {
  if (depth < 0) return 0;
  if (depth > 0) return RaiseEngineError(depth - 1) + 1;
  Brannic::Engine::ThrowInvalidData("Truncated FITS header");
}

// Raises `depth` calls down; a negative depth returns without raising.
[[gnu::noinline]] int RaisePlainError(int depth) {
  if (depth < 0) return 0;
  if (depth > 0) return RaisePlainError(depth - 1) + 1;
  throw std::runtime_error("Truncated FITS header");
}

void BM_EngineError(benchmark::State& state) {
  for (auto _ : state) {
    try {
      RaiseEngineError(static_cast<int>(state.range(0)));
    } catch (const Brannic::Engine::Error& e) {
      benchmark::DoNotOptimize(e.Stack().Frames().size());
    }
  }
}

void BM_PlainError(benchmark::State& state) {
#if CORVANE_BENCH_THROW_HOOK
  // The figures mean something only when the hook really records the site.
  try {
    RaisePlainError(0);
  } catch (...) {
    if (Brannic::App::ThrowSites::Of(std::current_exception()).empty()) state.SkipWithError("no throw site recorded");
  }
#endif
  for (auto _ : state) {
    try {
      RaisePlainError(static_cast<int>(state.range(0)));
    } catch (const std::runtime_error& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
}

}  // namespace

BENCHMARK(BM_EngineError)->Arg(5)->Arg(20);
BENCHMARK(BM_PlainError)->Arg(5)->Arg(20);
