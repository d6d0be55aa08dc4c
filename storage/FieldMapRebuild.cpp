#include "storage/FieldMapRebuild.h"

namespace Brannic::App {

std::optional<Engine::FieldShape> RebuildFieldMap(const Engine::FrameResult& result) {
  // Needs the engine's field mapper: FieldMapper::ShapeOf(result.Stars,
  // result.Width, result.Height, 6) from engine/FieldMapper.h. Until the
  // engine provides it, no map is rebuilt and the result keeps none.
  (void)result;
  return std::nullopt;
}

}  // namespace Brannic::App
