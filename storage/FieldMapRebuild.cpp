/*
 * Rebuilds a field map by forwarding the stored stars and dimensions to the mapper with its own
 * column constant.
 */
#include "storage/FieldMapRebuild.h"

#include "engine/measure/FieldMapper.h"

namespace Brannic::App {

std::optional<Engine::FieldShape> RebuildFieldMap(const Engine::FrameResult& result) {
  return Engine::FieldMapper::ShapeOf(result.Stars, result.Width, result.Height, Engine::FieldMapper::kColumns);
}

}  // namespace Brannic::App
