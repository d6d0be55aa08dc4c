// Fuzz target: XISF files through the FITS reader's entries.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Corvane::Fuzz::ExerciseReaders(Corvane::Fuzz::WriteInput(data, size, ".xisf"));
  return 0;
}
