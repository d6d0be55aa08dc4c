#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/image/HeaderMap.h"
#include "engine/solve/PlateSolution.h"

namespace Brannic::Engine {

// One detected star. Positions are in analysis pixels with the centre of pixel
// (x, y) at (x, y). The four shape and photometry fields stay NaN until their
// stage measures them. The field order is the order the scan cache stores.
struct Star {
  double X = 0;           // centroid column
  double Y = 0;           // centroid row
  double Flux = 0;        // signal above the local level over the star's region
  double A = 0;           // semi-major axis from the intensity moments
  double B = 0;           // semi-minor axis
  double Elongation = 0;  // 1 - B / A
  double Diameter = 0;    // 2 * sqrt(area / pi), area of the detection region in pixels
  double Background = 0;  // local background level used for the star
  double WEllip = std::numeric_limits<double>::quiet_NaN();  // weighted ellipticity length
  double Angle = std::numeric_limits<double>::quiet_NaN();   // weighted position angle, degrees
  double Fwhm = std::numeric_limits<double>::quiet_NaN();    // adaptive FWHM, analysis pixels
  double ApFlux = std::numeric_limits<double>::quiet_NaN();  // aperture flux
  bool Saturated = false;  // the peak exceeds the saturation level
};

// Background level per 256-pixel tile, row-major (tile row r, column c at
// r * Cols + c).
struct Grid {
  std::vector<float> Values;
  int Rows = 0;
  int Cols = 0;

  // Takes the array over; no copy is made.
  static Grid FromArray(std::vector<float> values, int rows, int cols);
};

// The field map of a frame: a Cols x Rows grid of FWHM relative to the frame's
// median, and per cell of a 3 x 3 grid the mean ellipticity and star count.
struct FieldShape {
  int Cols = 0;
  int Rows = 0;
  std::vector<double> Fwhm;
  std::vector<double> E1;
  std::vector<double> E2;
  std::vector<int> Count;
};

// Everything the program keeps about one frame file: its header facts and, for
// a measured light frame, the measurements. Lengths are in analysis pixels (the
// 2 x 2 mean plane of a Bayer mosaic; multiply by AnalysisBin for sensor
// pixels). Members are declared in the order of the stored JSON form; do not
// reorder them.
class FrameResult {
 public:
  std::string Path;
  int NStars = 0;
  int UnsaturatedStars = 0;
  double MedianFwhm = 0;
  std::optional<double> PsfFwhm;
  std::optional<double> MoffatFwhm;
  std::optional<double> MoffatEccentricity;
  int AnalysisBin = 1;
  bool Measured = false;
  double MedianHfr = 0;
  double HfrStDev = 0;
  int HfrStars = 0;
  double CoherentEllip = 0;
  std::optional<double> PixelScale;
  // StarFwhm (computed)
  // FwhmArcsec (computed)
  double TrailAngle = 0;
  std::optional<double> GhostStrength;
  int GhostDx = 0;
  int GhostDy = 0;
  std::optional<double> SmearEllip;
  double SmearAngle = 0;
  std::optional<double> SmearNoise;
  std::optional<double> TailShift;
  double TailDx = 0;
  double TailDy = 0;
  std::optional<double> StreakExcess;
  std::optional<double> StreakZ;
  double StreakDx = 0;
  double StreakDy = 0;
  int StreakLength = 0;
  std::optional<std::vector<double>> ShapeSignature;  // 12 values when present
  std::optional<double> ShapeNoise;
  std::optional<double> ShapeDeviation;  // carried, never computed
  std::optional<double> WingShare;
  std::optional<double> WingRatio;  // carried, never computed
  std::optional<FieldShape> Field;
  double WEllipMedian = 0;
  std::optional<double> FieldRotation;
  int NShapeStars = 0;
  double SkyLevel = 0;
  std::optional<double> Pedestal;
  double SkyNoise = 0;
  std::optional<std::string> Error;
  std::string Instrument;
  std::string Object;
  std::string Filter;
  std::string ExpTime;
  std::string DateObs;
  std::string PierSide;
  std::optional<double> Altitude;
  std::optional<double> Airmass;
  std::optional<Solve::PlateSolution> Plate;  // carried
  std::optional<std::string> PlateVersion;    // carried
  std::string ImageType;
  int Width = 0;
  int Height = 0;
  std::optional<int> BitDepth;
  // Shared with the image the result was described from; never changed after
  // the reader built it.
  std::shared_ptr<HeaderMap> Header = std::make_shared<HeaderMap>();
  std::string Verdict = "unknown";  // carried
  std::vector<std::string> Reasons;  // carried
  std::int64_t FileSize = 0;
  std::vector<std::string> Warnings;  // carried
  std::optional<double> FwhmRatio;    // carried
  std::optional<double> HaloSpread;
  std::optional<double> HaloRatio;  // carried
  std::optional<double> HaloGlow;
  std::optional<double> HaloGlowRatio;     // carried
  std::optional<double> RigFwhmRatio;      // carried
  std::optional<double> StarRatio;         // carried
  std::optional<double> CloudGlow;         // carried
  std::optional<double> Transparency;      // carried
  std::optional<double> TransparencyLoss;  // carried
  std::optional<double> SkyRatio;          // carried
  std::optional<double> SkyNoiseRatio;     // carried
  // SkyBrightness (computed)
  int SessionSize = 0;           // carried
  bool SessionUnchecked = false;  // carried
  bool CloudUnchecked = false;    // carried
  double BackgroundNoise = 0;
  std::optional<double> CnnBadFraction;   // carried
  std::optional<double> CnnMeanBadProb;   // carried
  int CnnPatches = 0;                     // carried
  std::optional<std::string> CnnVerdict;  // carried
  std::optional<std::string> CnnModel;    // carried
  int CnnStretch = 0;                     // carried
  std::vector<Star> Stars;
  std::optional<Grid> BackgroundMap;

  // PsfFwhm when present and above 0, otherwise MedianFwhm.
  double StarFwhm() const;
  // StarFwhm * PixelScale to 2 decimals; absent without a positive scale or FWHM.
  std::optional<double> FwhmArcsec() const;
  // The larger of SkyRatio and SkyNoiseRatio (an absent one counts as 0);
  // absent when both are absent. A NaN gives NaN.
  std::optional<double> SkyBrightness() const;
  // False for a non-empty ImageType that does not begin with "light" (any
  // case) and for the Object "Snapshot" (any case); true otherwise.
  bool IsLightFrame() const;
};

}  // namespace Brannic::Engine
