// Fuzz target: tile-compressed FITS files, and the Rice decoder on its own
// (the input's first two bytes choose the pixel size, block size and count;
// the rest is the compressed tile).
#include <vector>

#include "FuzzSupport.h"
#include "engine/base/Error.h"
#include "engine/read/TileCompressed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Brannic::Engine;
  if (size >= 2) {
    static const int kBytePix[] = {1, 2, 4};
    const int bytePix = kBytePix[data[0] % 3];
    const int blockSize = (data[0] / 3) % 2 == 0 ? 32 : 16;
    const std::int64_t pixels = std::int64_t{data[1]} * 16 + 1;
    std::vector<std::int32_t> tile(static_cast<std::size_t>(pixels));
    try {
      TileCompressed::RiceDecode({data + 2, size - 2}, tile.data(), pixels, blockSize, bytePix);
    } catch (const Error&) {
    }
  }
  Corvane::Fuzz::ExerciseReaders(Corvane::Fuzz::WriteInput(data, size, ".fits"));
  return 0;
}
