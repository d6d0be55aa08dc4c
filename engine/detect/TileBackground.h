#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/detect/BitMask.h"

namespace Brannic::Engine {

// Sky level and noise of each square tile of a frame, made once per analysis
// by StarDetector::ComputeTileBackground and read by detection, the background
// map, the sky figures and the half-flux radius.
//
// Tile (r, c) covers rows r * TileSize .. min(Height, (r + 1) * TileSize) - 1
// and the columns likewise; the last row and column of tiles are cut at the
// frame edge. There is no interpolation between tiles: every pixel uses the
// values of the tile that holds it.
struct TileBackground {
  // Median pixel value of each tile, row-major (r * Cols + c). Stored as
  // float32, like the frame's background map; readers widen to double.
  std::vector<float> Level;
  // Robust noise of each tile (1.4826 x the median absolute deviation from the
  // level), raised to the frame's noise floor; float32, row-major.
  std::vector<float> Noise;
  // The largest pixel value of the frame as Stats::MaxOrZero gives it (0 when
  // no pixel is above 0; NaN never counts), found on the same pass.
  double Largest = 0;
  // The pixels above Level + CandidateFactor x Noise of their tile (NaN never
  // is), when the tile pass was asked to threshold them; see
  // StarDetector::ComputeTileBackground.
  std::optional<BitMask> Candidates;
  double CandidateFactor = 0;
  int Rows = 0;      // ceil(Height / TileSize)
  int Cols = 0;      // ceil(Width / TileSize)
  int TileSize = 0;  // edge of a tile in pixels

  // Index (r * Cols + c) of the tile that holds pixel (x, y), for 0 <= x < Width
  // and 0 <= y < Height. Requires Rows and Cols above 0.
  int TileIndexAt(int x, int y) const {
    const int r = std::min(y / TileSize, Rows - 1);
    const int c = std::min(x / TileSize, Cols - 1);
    return r * Cols + c;
  }
};

}  // namespace Brannic::Engine
