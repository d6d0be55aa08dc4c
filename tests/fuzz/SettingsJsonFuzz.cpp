// Fuzz target: the settings files ("uploader.json", "sync.json",
// "sync-token.json") as the program loads them: the file's text through
// ReadTextFile (byte-order marks, UTF-16 and UTF-32) and then each file's
// contract. Every value read is written, read and written again.
#include <QString>

#include "JsonFuzz.h"
#include "storage/SettingsJsonContext.h"
#include "storage/UserFiles.h"

namespace {

using namespace Brannic::App;

template <typename T>
void Check(const char* file, std::string_view text, const Json::Record<T>& record) {
  const Json::Options& options = SettingsJsonContext::Options();
  Corvane::Fuzz::RoundTrip<T>(
      file, text, [&](std::string_view t) { return Json::Deserialize(t, record, options); },
      [&](const T& value) { return Json::Serialize(record, value, options); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = Corvane::Fuzz::WriteInput(data, size, ".json");
  const std::optional<std::string> text = ReadTextFile(QString::fromStdString(path));
  if (!text) return 0;
  Check("uploader.json", *text, SettingsJsonContext::AppSettingsRecord());
  Check("sync.json", *text, SettingsJsonContext::SyncSettingsRecord());
  Check("sync-token.json", *text, SettingsJsonContext::StoredCredentialRecord());
  return 0;
}
