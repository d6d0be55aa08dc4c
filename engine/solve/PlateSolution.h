#pragma once

namespace Brannic::Engine::Solve {

// A plate-solution record. The uploader never solves a frame; it only carries
// a solution that a stored result holds.
struct PlateSolution {
  double RaDeg = 0;             // right ascension of the image centre, degrees
  double DecDeg = 0;            // declination of the image centre, degrees
  double PixelScaleArcsec = 0;  // arcseconds per pixel
  double RotationDeg = 0;       // field rotation, degrees
  double FovWidthDeg = 0;       // field width, degrees
  double FovHeightDeg = 0;      // field height, degrees
  int Matched = 0;              // matched stars
  int SensorWidth = 0;          // image width, pixels
  int SensorHeight = 0;         // image height, pixels
  double CdXX = 0;              // WCS CD matrix, element 1,1
  double CdXY = 0;              // element 1,2
  double CdYX = 0;              // element 2,1
  double CdYY = 0;              // element 2,2

  // A solution is usable as WCS when it names a sensor and a non-zero CD matrix.
  bool HasWcs() const { return SensorWidth > 0 && (CdXX != 0 || CdXY != 0 || CdYX != 0 || CdYY != 0); }
};

}  // namespace Brannic::Engine::Solve
