#pragma once

#include "storage/AppSettings.h"
#include "storage/CredentialStore.h"
#include "storage/SyncSettings.h"
#include "storage/json/JsonContract.h"

namespace Brannic::App {

// The JSON contract of the settings files: "uploader.json", "sync.json" and
// "sync-token.json", all under the same options. Output indented by two spaces with
// "\n" line ends; member names exactly as declared and matched
// case-sensitively; null values written; unknown members skipped; numbers only
// from JSON numbers, no NaN or infinity literals; non-ASCII and HTML-unsafe
// characters written as \u escapes. Under Options() any deviation fails the
// whole read ("sync-token.json"); "uploader.json" and "sync.json" are read
// with MemberwiseOptions(), where it costs only the value that deviates.
class SettingsJsonContext {
 public:
  static const Json::Options& Options();
  // Options() with Misfit::KeepOthers: a member whose value does not fit
  // keeps its default, a list element or map entry that does not fit is left
  // out, and a remembered folder set whose path does not fit is left out.
  static const Json::Options& MemberwiseOptions();
  static const Json::Record<RecentFolder>& RecentFolderRecord();
  static const Json::Record<AppSettings>& AppSettingsRecord();
  // "sync.json": every member but ServerSource, which is never stored.
  static const Json::Record<Sync::SyncSettings>& SyncSettingsRecord();
  // "sync-token.json", under the camelCase names the file has always used.
  static const Json::Record<Sync::StoredCredential>& StoredCredentialRecord();
};

}  // namespace Brannic::App
