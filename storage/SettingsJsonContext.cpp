#include "storage/SettingsJsonContext.h"

namespace Brannic::App {

const Json::Options& SettingsJsonContext::Options() {
  static const Json::Options options{Json::Layout::Indented, Json::Escaping::HtmlSafe,
                                     /*namedFloatingLiterals=*/false, /*maxDepth=*/64};
  return options;
}

const Json::Options& SettingsJsonContext::MemberwiseOptions() {
  static const Json::Options options = [] {
    Json::Options o = Options();
    o.misfit = Json::Misfit::KeepOthers;
    return o;
  }();
  return options;
}

const Json::Record<RecentFolder>& SettingsJsonContext::RecentFolderRecord() {
  using Json::Field;
  static const Json::Record<RecentFolder> record{
      // A remembered set whose folders cannot be read is no set at all: it is
      // left out of the list rather than kept with an empty path (one whose
      // path is null or missing is dropped by AppSettings::Load).
      Field("Path", &RecentFolder::Path).Essential(),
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

const Json::Record<Sync::SyncSettings>& SettingsJsonContext::SyncSettingsRecord() {
  using Json::Field;
  using Sync::SyncSettings;
  static const Json::Record<SyncSettings> record{
      Field("BaseUrl", &SyncSettings::BaseUrl),
      Field("LocationId", &SyncSettings::LocationId),
      Field("EquipmentId", &SyncSettings::EquipmentId),
      Field("Labels", &SyncSettings::Labels),
      Field("Folder", &SyncSettings::Folder),
      Field("InstallId", &SyncSettings::InstallId),
  };
  return record;
}

const Json::Record<Sync::StoredCredential>& SettingsJsonContext::StoredCredentialRecord() {
  using Json::Field;
  using Sync::StoredCredential;
  static const Json::Record<StoredCredential> record{
      Field("apiToken", &StoredCredential::ApiToken),
      Field("username", &StoredCredential::Username),
      Field("baseUrl", &StoredCredential::BaseUrl),
      Field("savedUtc", &StoredCredential::SavedUtc),
  };
  return record;
}

}  // namespace Brannic::App
