#pragma once

#include <cstddef>

namespace Brannic::Engine {

// e^x of many arguments at once, each with the very bits std::exp gives for
// it in this process.
//
// The Gaussian weights of the star shapes take hundreds of thousands of
// exponentials a frame, one library call each. Where the processor has AVX2
// and FMA, the C library evaluates exp by a table of 2^(i/128) and a
// polynomial with fused multiply-adds; Exp runs those same steps on four
// arguments at a time. It does so only after checking, once per process,
// that they give std::exp's bits on a spread of arguments (another C library,
// or another processor, keeps the library call), and it leaves to std::exp
// every argument outside the range those steps cover (|x| below 2^-54 or at
// least 512, infinities and NaN). Static, no state beyond that check; any
// thread.
class ExpBatch {
 public:
  // out[i] = std::exp(in[i]) for i < count, bit for bit. `in` and `out` may
  // be the same array.
  static void Exp(const double* in, double* out, std::size_t count);

  // std::exp one argument at a time: the plain form the tests hold Exp to.
  static void ExpPlain(const double* in, double* out, std::size_t count);

  // Whether Exp takes four arguments at a time in this process.
  static bool Vectorised();
};

}  // namespace Brannic::Engine
