/*
 * Pins down how a frame's result behaves before and after its fields are filled in: the defaults,
 * then the figures computed from them. Each test builds its own objects and sets public fields
 * directly, so no image is read and no test depends on another. Within a test the assignments
 * build up, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/FrameResult.h"

using namespace Brannic::Engine;

TEST(FrameResultTest, NewResultHasTheDocumentedDefaults) {
  FrameResult r;
  EXPECT_EQ(r.Path, "");
  EXPECT_EQ(r.AnalysisBin, 1);
  EXPECT_EQ(r.Verdict, "unknown");
  EXPECT_TRUE(r.Reasons.empty() && r.Warnings.empty() && r.Stars.empty());
  // ASSERT stops the test here on null, since the next check dereferences the pointer.
  ASSERT_NE(r.Header, nullptr);
  EXPECT_TRUE(r.Header->empty());
  EXPECT_FALSE(r.PsfFwhm.has_value());
  EXPECT_FALSE(r.Error.has_value());
  EXPECT_TRUE(r.IsLightFrame());

  Star s;
  // NaN never equals itself, so these defaults need isnan rather than EXPECT_EQ.
  EXPECT_TRUE(std::isnan(s.WEllip) && std::isnan(s.Angle) && std::isnan(s.Fwhm) && std::isnan(s.ApFlux));
  EXPECT_EQ(s.X, 0);
  EXPECT_FALSE(s.Saturated);
}

TEST(FrameResultTest, LightFrameTestFollowsImageTypeAndSnapshot) {
  // The rows show that case is ignored and an empty type counts as light, while "LIG" is too short
  // to match. The object must match as a whole: "Snapshots" does not exclude a frame.
  struct Row {
    const char* imageType;
    const char* object;
    bool light;
  } rows[] = {
      {"", "", true},           {"Light Frame", "", true}, {"LIGHT", "", true},   {"light", "", true},
      {"Lite", "", false},      {"LIG", "", false},        {"Dark", "", false},   {"Flat", "", false},
      {"Light", "snapshot", false}, {"", "SNAPSHOT", false}, {"Light", "Snapshots", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.imageType << " / " << row.object);
    FrameResult r;
    r.ImageType = row.imageType;
    r.Object = row.object;
    EXPECT_EQ(r.IsLightFrame(), row.light);
  }
}

TEST(FrameResultTest, ComputedFwhmFigures) {
  FrameResult r;
  r.MedianFwhm = 2.345;
  EXPECT_EQ(r.StarFwhm(), 2.345);
  r.PsfFwhm = 0.0;
  EXPECT_EQ(r.StarFwhm(), 2.345);  // a zero PSF FWHM does not count
  r.PsfFwhm = 3.0;
  EXPECT_EQ(r.StarFwhm(), 3.0);

  // A fresh result, because the PSF FWHM set on r would take precedence over the median.
  FrameResult a;
  a.MedianFwhm = 2.345;
  EXPECT_FALSE(a.FwhmArcsec().has_value());
  a.PixelScale = 1.5;
  // 2.345 * 1.5 = 3.5175, rounded to two decimals.
  EXPECT_EQ(a.FwhmArcsec(), 3.52);
  a.MedianFwhm = 2.25;
  a.PixelScale = 0.5;
  EXPECT_EQ(a.FwhmArcsec(), 1.12);  // 1.125, half to even
  a.PixelScale = 0.0;
  EXPECT_FALSE(a.FwhmArcsec().has_value());
  // A valid scale again, so that only the zero FWHM can leave the figure empty.
  a.PixelScale = 1.0;
  a.MedianFwhm = 0;
  EXPECT_FALSE(a.FwhmArcsec().has_value());
}

TEST(FrameResultTest, SkyBrightnessCountsAnAbsentRatioAsZero) {
  FrameResult r;
  EXPECT_FALSE(r.SkyBrightness().has_value());
  r.SkyRatio = -0.5;
  // The larger of -0.5 and the absent ratio's 0; below, 1.5 wins outright, where a sum would give
  // 1.0.
  EXPECT_EQ(r.SkyBrightness(), 0.0);
  r.SkyNoiseRatio = 1.5;
  EXPECT_EQ(r.SkyBrightness(), 1.5);
  r.SkyRatio = std::nan("");
  EXPECT_TRUE(std::isnan(*r.SkyBrightness()));
}

TEST(PlateSolutionTest, HasWcsNeedsASensorAndACdMatrix) {
  Brannic::Engine::Solve::PlateSolution p;
  EXPECT_FALSE(p.HasWcs());
  p.CdXX = 1;
  EXPECT_FALSE(p.HasWcs());
  Brannic::Engine::Solve::PlateSolution q;
  q.SensorWidth = 1;
  // One non-zero matrix element is enough, even off the diagonal.
  q.CdYX = 1e-4;
  EXPECT_TRUE(q.HasWcs());
}
