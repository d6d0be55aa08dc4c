/*
 * Builds one deterministic FrameResult that the storage tests encode, store and compare, so that
 * expected sizes, values and orders can be worked out from the star count. Nothing here touches
 * the disk: path and size are taken as given, and a caller that wants the cache to store the
 * result must pass the real file's size.
 */
#pragma once

#include <cmath>
#include <string>

#include "engine/FrameResult.h"

namespace Corvane::Test {

// A measured light frame's result as the pipeline would make it, with `stars`
// stars of distinct flux, a background map, a field map and a small header.
inline Brannic::Engine::FrameResult MeasuredLight(const std::string& path, std::int64_t fileSize, int stars = 50) {
  using namespace Brannic::Engine;
  FrameResult r;
  r.Path = path;
  r.FileSize = fileSize;
  r.Measured = true;
  r.NStars = stars;
  r.UnsaturatedStars = stars - 1;
  r.MedianFwhm = 2.51;
  r.PsfFwhm = 2.43;
  r.MoffatFwhm = 2.612;
  r.MedianHfr = 1.37;
  r.HfrStars = stars;
  r.PixelScale = 1.2345;
  r.TrailAngle = 37.5;
  r.ShapeSignature = std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2};
  FieldShape field;
  field.Cols = 6;
  field.Rows = 4;
  field.Fwhm.assign(24, 1.012);
  field.E1.assign(9, -0.0123);
  field.E2.assign(9, 0.0456);
  field.Count.assign(9, 7);
  r.Field = field;
  r.SkyLevel = 812.4;
  r.SkyNoise = 11.25;
  r.BackgroundNoise = 11.2468;
  r.Instrument = "ZWO ASI2600MM Pro";
  r.Object = "M 31";
  r.Filter = "Ha";
  r.ExpTime = "300";
  r.DateObs = "2025-10-01T21:05:00.123";
  r.ImageType = "LIGHT";
  r.Width = 6248;
  r.Height = 4176;
  r.BitDepth = 16;
  r.Header->Set("SIMPLE", "T");
  r.Header->Set("BITPIX", "16");
  r.Header->Set("OBJECT", "M 31");
  r.Header->Set("COMMENT", "O'Neil & <sons> \xC3\xA9");
  for (int i = 0; i < stars; ++i) {
    Star s;
    s.X = 10.25 + i;
    s.Y = 20.5 + 2 * i;
    // Multiplying by the prime 7919 permutes the indices unless the count is a multiple of it:
    // with 50 stars, i = 1 gives 7919 % 50 = 19 and a flux of 1703.
    s.Flux = 1000.0 + 37.0 * ((i * 7919) % stars);  // distinct, not in list order
    s.A = 1.5;
    s.B = 1.25;
    s.Elongation = 1 - s.B / s.A;
    s.Diameter = 3.3;
    s.Background = 800.1;
    // Stars 0, 3, 6 and so on keep these four fields at their defaults, so unmeasured values go
    // through storage too.
    if (i % 3 != 0) {
      s.WEllip = 0.05;
      s.Angle = 12.0 + i;
      s.Fwhm = 2.4;
      s.ApFlux = 950.5;
    }
    s.Saturated = i % 10 == 0;
    r.Stars.push_back(s);
  }
  r.BackgroundMap = Grid::FromArray({800.5f, 801.25f, 799.0f, 802.0f, 803.5f, 798.75f}, 2, 3);
  return r;
}

}  // namespace Corvane::Test
