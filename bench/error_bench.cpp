// What raising an engine error costs now that it captures its stack: the scan
// raises one for every unreadable file. Compared with a plain exception.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "engine/Error.h"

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
