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
    if (!read) return AppSettings{};
    // A remembered set whose "Path" is null, missing or empty names no folder:
    // it is left out rather than shown as a blank entry.
    read->RecentFolders.removeIf([](const RecentFolder& recent) { return recent.Path.isEmpty(); });
    return std::move(*read);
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
    const QString path = QDir(folder).filePath(kFileName);
    // A damaged file that could not be set aside holds the user's only copy.
    if (!MayReplaceSettingsFile(path)) return;
    if (!CreatePrivateDirectory(folder)) return;
    const std::string text = Json::Serialize(SettingsJsonContext::AppSettingsRecord(), *this,
                                             SettingsJsonContext::Options());
    // Written beside the old file and renamed over it: a run that dies
    // mid-write leaves the previous settings intact instead of a cut file.
    ReplaceFile(path, text);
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
