#pragma once

#include <optional>
#include <vector>

#include "engine/image/FitsImage.h"
#include "engine/FrameResult.h"
#include "engine/detect/BitMask.h"
#include "engine/detect/TileBackground.h"

namespace Brannic::Engine {

// The first measuring stage of a light frame: the tile background, the
// saturation level and the detection of stars as connected groups of pixels
// above a local threshold.
//
// All members are static and keep no state; several frames may be measured
// at once on different threads. Each call runs its data-parallel loops on the
// shared oneTBB pool and returns results that do not depend on scheduling or
// on the number of threads.
class StarDetector {
 public:
  // Level and noise of every tileSize x tileSize tile of the analysis plane:
  // the level is the tile's median, the noise 1.4826 x the median absolute
  // deviation from it (both narrowed to float32). Noise is then raised to the
  // frame's floor: half the median of the positive tile noise values, and at
  // least 1e-6 (also when no tile has positive noise). NaN pixels sort below
  // every number. Largest is the plane's Stats::MaxOrZero, taken on the same
  // pass over the pixels. Throws std::invalid_argument for a tile size below 1 (or so
  // small that the tiles outnumber an int) and InvalidDataException for a
  // plane that does not fit the image size.
  //
  // Given a candidate factor and a tile size that is a multiple of 64, the
  // pass also thresholds each tile while its pixels are still in the cache:
  // Candidates then holds CandidateMask's pixels above the threshold before
  // the opening, for that factor, which CandidateMask and Detect take instead
  // of reading the plane again.
  static TileBackground ComputeTileBackground(const FitsImage& image, int tileSize,
                                              std::optional<double> candidateFactor = std::nullopt);

  // The pixel value above which a star counts as saturated: 0.95 x a numeric
  // "SATURATE" header value above 0; otherwise +infinity for normalised data
  // (largest value at most 1.5), else 0.9 x the full scale of 8-, 12-, 14- or
  // 16-bit data that holds the largest value, or 0.9 x the largest value
  // above 65535. `maxValue` is Stats::MaxOrZero of the plane.
  static double SaturationLevel(const FitsImage& image, double maxValue);

  // The candidate pixels of Detect as a bit mask: those above their tile's
  // Level + thresholdFactor x Noise, opened with a 2 x 2 square
  // (Morphology::OpenInPlace). `background` must come from
  // ComputeTileBackground of this image; throws std::invalid_argument when it
  // does not fit.
  static BitMask CandidateMask(const FitsImage& image, const TileBackground& background, double thresholdFactor);

  // The stars of the frame, in the index order of their regions' first pixels
  // (top row, leftmost pixel). A pixel is a candidate when its value exceeds
  // its tile's Level + thresholdFactor x Noise (in double; NaN never does);
  // the candidates are opened with a 2 x 2 square, joined into 4-connected
  // regions, and each region of minArea to maxArea pixels whose summed
  // signal above its local level is positive becomes a Star with X, Y, Flux,
  // A, B, Elongation, Diameter, Background and Saturated (peak of its
  // bounding box > saturationLevel) set; WEllip, Angle, Fwhm and ApFlux are
  // NaN. `background` must come from ComputeTileBackground of this image.
  // Throws std::invalid_argument when it does not fit the image.
  static std::vector<Star> Detect(const FitsImage& image, const TileBackground& background, int minArea,
                                  int maxArea, double saturationLevel, double thresholdFactor);
};

}  // namespace Brannic::Engine
