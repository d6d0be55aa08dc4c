#pragma once

#include <span>
#include <string>

#include "engine/FrameResult.h"
#include "engine/image/FitsImage.h"
#include "engine/measure/WeightedShapes.h"

namespace Brannic::Engine {

// The measurement of frames. All members are static, keep no state and are
// safe on any thread.
class FrameAnalyzer {
 public:
  // Measures one light frame: describes it again (a new result) and runs the
  // measuring stages in their fixed order over the analysis plane, on the
  // calling thread (several stages run data-parallel loops of their own;
  // results do not depend on scheduling). `image` must be complete (pixels
  // read); it is only read. The result has Measured true even when no star is
  // found; then only the background, sky and halo figures are measured. An
  // error raised by a stage propagates and ends the analysis.
  static FrameResult Analyze(const FitsImage& image, const std::string& path);

  // The frame's shape figures from the weighted shapes of its stars (the
  // list WeightedShapes::Measure returns, not empty).
  struct ShapeFigures {
    double MeanE1 = 0;
    double MeanE2 = 0;
    double CoherentEllip = 0;  // length of (MeanE1, MeanE2), 3 decimals
    double TrailAngle = 0;     // direction of that mean elongation, degrees in [0, 180), 1 decimal
    double WEllipMedian = 0;   // median length of the shapes, 3 decimals
  };
  static ShapeFigures CoherentShape(std::span<const WeightedShape> shapes);
};

}  // namespace Brannic::Engine
