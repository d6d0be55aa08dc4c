// The analysis of one light frame: the measuring stages in their fixed order,
// with the gates that end the analysis early and the roundings of the figures
// each stage gives.
//
// Outline of FrameAnalyzer::Analyze (R the result, S the star list):
//   1-2.  Describe the frame again; R is measured from here on.
//   3-6.  Largest pixel, tile background T, saturation level, detection (S).
//   7-11. Background map, background noise, star counts, sky level and noise.
//   12.   Halo (before the star gate: it finds its own bright cores).
//   13.   No stars: done.
//   14-17. Median diameter D, HFR, weighted shapes W, PSF FWHM.
//   18-24. Photometry, Moffat fit, the 91 x 91 stack measures, the streak;
//          each reads R.StarFwhm() afresh, so they see the PSF FWHM of 17.
//          Pixel noise, halo, HFR, Moffat fit and the chain of shapes,
//          photometry and stack measures run side by side (12-24).
//   25.   Field map.
//   26.   No weighted shapes: done.
//   27-30. Coherent ellipticity, trail angle, median |e|, field rotation.

#include <tbb/parallel_invoke.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/measure/FieldMapper.h"
#include "engine/FrameAnalyzer.h"
#include "engine/FrameDescription.h"
#include "engine/artefacts/Ghost.h"
#include "engine/artefacts/Halo.h"
#include "engine/measure/Hfr.h"
#include "engine/measure/MoffatPsf.h"
#include "engine/base/Numbers.h"
#include "engine/measure/Photometry.h"
#include "engine/measure/PixelNoise.h"
#include "engine/measure/WeightedShapes.h"
#include "engine/detect/StarDetector.h"
#include "engine/stats/Stats.h"

namespace Brannic::Engine {
namespace {

// Detection settings of the analysis.
constexpr int kTileSize = 256;          // background tiles, in analysis pixels
constexpr int kMinStarArea = 5;         // smallest region that counts as a star, pixels
constexpr int kMaxStarArea = 5000;      // largest, pixels (bigger ones are nebulae, satellites)
constexpr double kDetectionSigmas = 5;  // threshold above the tile level, in tile noise

// Weighted shapes are measured on this many of the brightest stars.
constexpr int kMaxShapeStars = 300;
// Fewest stars with an adaptive FWHM that make a PSF FWHM.
constexpr std::size_t kMinPsfStars = 5;

}  // namespace

FrameAnalyzer::ShapeFigures FrameAnalyzer::CoherentShape(std::span<const WeightedShape> shapes) {
  ShapeFigures figures;
  if (shapes.empty()) return figures;
  double sumE1 = 0;
  double sumE2 = 0;
  std::vector<double> lengths;
  lengths.reserve(shapes.size());
  for (const WeightedShape& s : shapes) {
    sumE1 += s.E1;
    sumE2 += s.E2;
    lengths.push_back(std::sqrt(s.E1 * s.E1 + s.E2 * s.E2));
  }
  const auto count = static_cast<double>(shapes.size());
  figures.MeanE1 = sumE1 / count;
  figures.MeanE2 = sumE2 / count;
  figures.CoherentEllip = RoundTo(std::sqrt(figures.MeanE1 * figures.MeanE1 + figures.MeanE2 * figures.MeanE2), 3);
  // The mean shape's major axis lies at half the angle of (e1, e2); fmod keeps
  // the sign of its dividend, so a negative angle is brought into [0, 180).
  const double theta = std::atan2(figures.MeanE2, figures.MeanE1) * 0.5 * 180 / std::numbers::pi;
  figures.TrailAngle = RoundTo(std::fmod(std::fmod(theta, 180.0) + 180.0, 180.0), 1);
  figures.WEllipMedian = RoundTo(Stats::Median(lengths.data(), lengths.size()), 3);
  return figures;
}

FrameResult FrameAnalyzer::Analyze(const FitsImage& image, const std::string& path) {
  // 1-2. The description again; the result is measured from here on.
  FrameResult result = FrameDescription::Describe(image, path);
  result.Measured = true;

  // 3-6. The largest value comes from the tile pass, which reads every pixel
  // anyway (the same value as Stats::MaxOrZero, without a pass of its own);
  // so do the detection's candidate pixels, thresholded while each tile is
  // still in the cache.
  TileBackground tiles = StarDetector::ComputeTileBackground(image, kTileSize, kDetectionSigmas);
  const double maxValue = tiles.Largest;
  const double saturation = StarDetector::SaturationLevel(image, maxValue);
  std::vector<Star> detected =
      StarDetector::Detect(image, tiles, kMinStarArea, kMaxStarArea, saturation, kDetectionSigmas);
  tiles.Candidates.reset();

  // 7-11. The sky level is the median of the tile levels, taken before the
  // levels move into the background map (which holds them, not a copy).
  const double skyLevel = Stats::Median(tiles.Level);
  result.BackgroundMap = Grid::FromArray(std::move(tiles.Level), tiles.Rows, tiles.Cols);
  result.BackgroundNoise = Stats::Median(tiles.Noise);
  result.Stars = std::move(detected);
  std::vector<Star>& stars = result.Stars;
  result.NStars = static_cast<int>(stars.size());
  int unsaturated = 0;
  for (const Star& s : stars)
    if (!s.Saturated) ++unsaturated;
  result.UnsaturatedStars = unsaturated;
  result.SkyLevel = RoundTo(skyLevel, 1);

  // 12-24. The stages below run side by side on the pool: each gives the same
  // figures whatever runs beside it, and with several frames in flight the
  // serial ones (the HFR walk, the pixel noise) then overlap the parallel
  // ones instead of holding a frame's worker alone. Only the chain of weighted
  // shapes, photometry and artefacts writes into the stars (their shape,
  // FWHM and aperture flux); HFR and the Moffat fit read the detection's own
  // fields (position, diameter, local level, saturation), which nothing here
  // writes.
  double skyNoise = 0;
  HaloResult halo;
  HfrResult hfr;
  std::optional<MoffatPsf::Result> moffat;
  std::vector<WeightedShape> shapes;
  double medianDiameter = 0;
  if (!stars.empty()) {
    // 14-15. The stages take the unrounded median diameter and sky level.
    std::vector<double> diameters;
    diameters.reserve(stars.size());
    for (const Star& s : stars) diameters.push_back(s.Diameter);
    medianDiameter = Stats::Median(diameters.data(), diameters.size());
    result.MedianFwhm = RoundTo(medianDiameter, 2);
  }
  auto noise = [&] { skyNoise = RoundTo(PixelNoise::Measure(image), 2); };
  // 12. The halo takes the rounded sky level, as stored.
  auto haloStage = [&] { halo = Halo::Measure(image, result.PixelScale, result.SkyLevel, result.BackgroundNoise); };
  auto hfrStage = [&] { hfr = Hfr::Measure(image, stars, skyLevel, medianDiameter); };
  auto moffatStage = [&] { moffat = MoffatPsf::Measure(image, stars, saturation); };
  auto shapeChain = [&] {
    // 16-17. Weighted shapes, and the PSF FWHM from the stars that have one.
    shapes = WeightedShapes::Measure(image, stars, kMaxShapeStars, medianDiameter);
    std::vector<double> fwhms;
    for (const Star& s : stars)
      if (!std::isnan(s.WEllip) && !std::isnan(s.Fwhm)) fwhms.push_back(s.Fwhm);
    if (fwhms.size() >= kMinPsfStars) result.PsfFwhm = RoundTo(Stats::Median(fwhms.data(), fwhms.size()), 2);
    // 18-24. From here on the star FWHM is the PSF FWHM when there is one.
    Photometry::Measure(image, stars, result.StarFwhm());
    Ghost::MeasureArtefacts(image, stars, result);
    Ghost::MeasureStreak(image, stars, result);
  };
  if (stars.empty())
    tbb::parallel_invoke(noise, haloStage);
  else
    tbb::parallel_invoke(noise, haloStage, hfrStage, moffatStage, shapeChain);
  result.SkyNoise = skyNoise;
  result.HaloSpread = halo.Spread;
  result.HaloGlow = halo.Glow;

  // 13. Without stars there is nothing more to measure.
  if (stars.empty()) return result;
  result.MedianHfr = RoundTo(hfr.Median, 2);
  result.HfrStDev = RoundTo(hfr.Spread, 2);
  result.HfrStars = hfr.Count;
  result.NShapeStars = static_cast<int>(shapes.size());
  if (moffat) {
    result.MoffatFwhm = RoundTo(moffat->Fwhm, 3);
    result.MoffatEccentricity = RoundTo(moffat->Eccentricity, 3);
  }

  // 25. The field map.
  result.Field = FieldMapper::ShapeOf(stars, image.Width, image.Height, FieldMapper::kColumns);

  // 26-30. Without weighted shapes the result is complete; else the shape figures.
  if (shapes.empty()) return result;
  const ShapeFigures figures = CoherentShape(shapes);
  result.CoherentEllip = figures.CoherentEllip;
  result.TrailAngle = figures.TrailAngle;
  result.WEllipMedian = figures.WEllipMedian;
  result.FieldRotation =
      WeightedShapes::FieldRotation(stars, image.Width, image.Height, figures.MeanE1, figures.MeanE2);
  return result;
}

}  // namespace Brannic::Engine
