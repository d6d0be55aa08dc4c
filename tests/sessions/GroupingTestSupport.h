#pragma once

// Frame rows from header keywords or from FITS files, and upload groups
// written out one line each, so that a table of frames can state the groups
// it must give.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QStringList>

#include "engine/FrameResult.h"
#include "sessions/BatchGroup.h"
#include "sessions/FrameRow.h"

namespace Corvane::Test {

using Keywords = std::vector<std::pair<std::string, std::string>>;

// A light frame at `path` whose header holds exactly `keywords`.
inline Brannic::App::FrameRowPtr FrameWith(const std::string& path, const Keywords& keywords) {
  Brannic::Engine::FrameResult result;
  result.Path = path;
  result.ImageType = "LIGHT";
  for (const auto& [key, value] : keywords) result.Header->Set(key, value);
  // As the scan fills it: DATE-OBS, else DATE-LOC.
  for (const char* key : {"DATE-OBS", "DATE-LOC"}) {
    const std::string* value = result.Header->Find(key);
    if (value != nullptr && !value->empty()) {
      result.DateObs = *value;
      break;
    }
  }
  return std::make_shared<Brannic::App::FrameRow>(std::move(result));
}

// "key | site text | target | frames | date | flags | rig label | lat lon elevation", the
// identity's U+001F separators shown as "/", frames by file name.
inline std::string Line(const Brannic::App::BatchGroup& group) {
  QStringList frames;
  for (const auto& row : group.Frames) frames.append(row->Name());
  QStringList flags;
  if (group.FewFrames) flags.append(QStringLiteral("few"));
  if (group.MixedGear) flags.append(QStringLiteral("mixed"));
  const QString date = QString::fromStdString(Brannic::Engine::FormatIsoDateTime(group.Date, std::nullopt, false));
  const QString line = QStringList{QString(group.Key).replace(QChar(0x1F), u'/'),
                                   group.LocationNameOrCoords(),
                                   group.Target,
                                   frames.join(u','),
                                   date,
                                   flags.isEmpty() ? QStringLiteral("-") : flags.join(u','),
                                   group.GearLabel(),
                                   QStringLiteral("%1 %2 %3").arg(group.Latitude).arg(group.Longitude).arg(group.Elevation)}
                           .join(QStringLiteral(" | "));
  return line.toStdString();
}

inline std::vector<std::string> Lines(const std::vector<Brannic::App::BatchGroupPtr>& groups) {
  std::vector<std::string> lines;
  for (const auto& group : groups) lines.push_back(Line(*group));
  return lines;
}

}  // namespace Corvane::Test
