#pragma once

#include <optional>

#include "engine/FrameResult.h"

namespace Brannic::App {

// The field map of a stored result that lacks one, rebuilt from its stored
// stars, width and height with 6 columns: the same computation the analysis
// runs (FieldMapper::ShapeOf), so a cache that keeps only the brightest stars
// rebuilds the map from those. nullopt when no map can be made.
// Thread-safe; runs on the thread that looks the result up.
std::optional<Engine::FieldShape> RebuildFieldMap(const Engine::FrameResult& result);

}  // namespace Brannic::App
