#pragma once

#include "storage/AppSettings.h"
#include "storage/json/JsonContract.h"

namespace Brannic::App {

// The JSON contract of the settings files ("uploader.json" here; the service
// connection files use the same options). Output indented by two spaces with
// "\n" line ends; member names exactly as declared and matched
// case-sensitively; null values written; unknown members skipped; numbers only
// from JSON numbers, no NaN or infinity literals; non-ASCII and HTML-unsafe
// characters written as \u escapes. Any deviation fails the whole read.
class SettingsJsonContext {
 public:
  static const Json::Options& Options();
  static const Json::Record<RecentFolder>& RecentFolderRecord();
  static const Json::Record<AppSettings>& AppSettingsRecord();
};

}  // namespace Brannic::App
