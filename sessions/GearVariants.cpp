/*
 * Turns per-frame signatures into counted rigs by taking an id for each from one RigTable and
 * having that same table count them, then words the result or scores a signature's detail.
 */
#include "sessions/GearVariants.h"

#include <QStringList>

#include "sessions/RigTable.h"

namespace Brannic::App {

std::vector<GearVariant> GearVariants::Fold(const std::vector<GearSignature>& signatures,
                                            const std::vector<Brannic::Engine::UtcTime>& times) {
  RigTable table;
  std::vector<RigTable::Item> items;
  items.reserve(signatures.size());
  // `times` is indexed unchecked, so it must be at least as long as `signatures`.
  for (std::size_t i = 0; i < signatures.size(); ++i) items.push_back(RigTable::Item{table.Id(signatures[i]), times[i]});
  return table.Count(items).Variants;
}

QString GearVariants::Describe(const std::vector<GearVariant>& variants) {
  QStringList parts;
  for (const GearVariant& variant : variants) {
    parts.append(QString::number(variant.Count) + QStringLiteral("\u00D7 ") + GearSignature::Describe(variant.Signature));
  }
  return parts.join(QStringLiteral(", "));
}

int GearVariants::GearDetail(const GearSignature& signature) {
  int points = 0;
  if (GearSignature::Named(signature.Telescope)) ++points;
  if (GearSignature::Named(signature.Camera)) ++points;
  // Zero or less earns no point: focal length 250 with both sizes 0 adds 1.
  if (signature.FocalLength > 0) ++points;
  if (signature.PixelSize > 0) ++points;
  if (signature.Width > 0) ++points;
  return points;
}

}  // namespace Brannic::App
