#include "storage/AppSettings.h"

#include <QDir>

#include "storage/SettingsFile.h"
#include "storage/SettingsJsonContext.h"
#include "storage/SyncPaths.h"
#include "storage/UserFiles.h"

namespace Brannic::App {
namespace {

const QString kFileName = QStringLiteral("uploader.json");

AppSettings ReadFileOrDefaults() {
  try {
    const QString path = QDir(Sync::SyncPaths::Directory()).filePath(kFileName);
    auto read = ReadSettingsFile(path, SettingsJsonContext::AppSettingsRecord());
    return read ? std::move(*read) : AppSettings{};
  } catch (...) {
    // The folders cannot be determined: the defaults serve until the next save.
    return AppSettings{};
  }
}

}  // namespace

AppSettings AppSettings::Load() {
  AppSettings settings = ReadFileOrDefaults();
  // A scale other than 100 % found in the file is always the user's own choice.
  if (settings.UiScale != 1.0) settings.UiScalePicked = true;
  return settings;
}

void AppSettings::Save() const {
  try {
    const QString folder = Sync::SyncPaths::Directory();
    if (!CreatePrivateDirectory(folder)) return;
    const std::string text = Json::Serialize(SettingsJsonContext::AppSettingsRecord(), *this,
                                             SettingsJsonContext::Options());
    // Written beside the old file and renamed over it: a run that dies
    // mid-write leaves the previous settings intact instead of a cut file.
    ReplaceFile(QDir(folder).filePath(kFileName), text);
  } catch (...) {
    // Saving never fails its caller; the settings in memory stay as they are.
  }
}

AppSettings& AppSettings::Current() {
  static AppSettings current = Load();
  return current;
}

double AutoUiScale::Pick(const QScreen*, const QList<double>&, double) { return 1.0; }

}  // namespace Brannic::App
