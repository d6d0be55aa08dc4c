#include "storage/SettingsJsonContext.h"

namespace Brannic::App {

const Json::Options& SettingsJsonContext::Options() {
  static const Json::Options options{Json::Layout::Indented, Json::Escaping::HtmlSafe,
                                     /*namedFloatingLiterals=*/false, /*maxDepth=*/64};
  return options;
}

const Json::Record<RecentFolder>& SettingsJsonContext::RecentFolderRecord() {
  using Json::Field;
  static const Json::Record<RecentFolder> record{
      Field("Path", &RecentFolder::Path),
      Field("Subfolders", &RecentFolder::Subfolders),
      Field("Scanned", &RecentFolder::Scanned),
      Field("Frames", &RecentFolder::Frames),
  };
  return record;
}

const Json::Record<AppSettings>& SettingsJsonContext::AppSettingsRecord() {
  using Json::Field;
  static const Json::Record<AppSettings> record{
      Field("Width", &AppSettings::Width),
      Field("Height", &AppSettings::Height),
      Field("X", &AppSettings::X),
      Field("Y", &AppSettings::Y),
      Field("Maximized", &AppSettings::Maximized),
      Field("UiScale", &AppSettings::UiScale),
      Field("UiScalePicked", &AppSettings::UiScalePicked),
      Field("ShowWelcome", &AppSettings::ShowWelcome),
      Field("ShowGettingStarted", &AppSettings::ShowGettingStarted),
      Field("ScanSubfolders", &AppSettings::ScanSubfolders),
      Field("MeasureStars", &AppSettings::MeasureStars),
      Field("KeepScans", &AppSettings::KeepScans),
      Field("AskForSessionFiles", &AppSettings::AskForSessionFiles),
      Field("NinaSessionFolders", &AppSettings::NinaSessionFolders),
      Field("RecentFolders", &AppSettings::RecentFolders, Json::RecordOf(RecentFolderRecord())),
      Field("MultiFolderRoot", &AppSettings::MultiFolderRoot),
      Field("RejectedSubfolder", &AppSettings::RejectedSubfolder),
      Field("TargetOverrides", &AppSettings::TargetOverrides),
      Field("GearEquipment", &AppSettings::GearEquipment),
  };
  return record;
}

}  // namespace Brannic::App
