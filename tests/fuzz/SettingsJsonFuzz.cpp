// Fuzz target: the settings files ("uploader.json", "sync.json",
// "sync-token.json") as the program loads them: the file's text through
// ReadTextFile (byte-order marks, UTF-16 and UTF-32) and then each file's
// contract. Every value read is written, read and written again.
//
// "uploader.json" and "sync.json" are read member by member: there the
// target also holds that the member-by-member reading gives exactly what the
// strict one gives whenever the strict one reads the text at all, that it
// refuses only a text that is no JSON object (bytes that are not UTF-8
// inside a text cost only that value), and that ReadSettingsFile sets a file
// it refuses aside, byte for byte.
#include <QFile>
#include <QString>

#include "JsonFuzz.h"
#include "storage/SettingsFile.h"
#include "storage/SettingsJsonContext.h"
#include "storage/UserFiles.h"

namespace {

using namespace Brannic::App;
using Corvane::Fuzz::Fail;

template <typename T>
void Check(const char* file, std::string_view text, const Json::Record<T>& record, const Json::Options& options) {
  Corvane::Fuzz::RoundTrip<T>(
      file, text, [&](std::string_view t) { return Json::Deserialize(t, record, options); },
      [&](const T& value) { return Json::Serialize(record, value, options); });
}

// Whether the text is one JSON object (or null) by the parser that lets
// bytes that are not UTF-8 stand inside texts: the only texts the
// member-by-member reading may not refuse.
bool IsObjectOrNull(std::string_view text, const Json::Options& options) {
  try {
    const Json::Value json = Json::Parse(text, options.maxDepth, /*lenientText=*/true);
    return json.kind == Json::Value::Kind::Object || json.IsNull();
  } catch (const Json::ReadError&) {
    return false;
  }
}

template <typename T>
void CheckMemberwise(const char* file, std::string_view text, const Json::Record<T>& record) {
  const Json::Options& strictOptions = SettingsJsonContext::Options();
  const Json::Options& options = SettingsJsonContext::MemberwiseOptions();
  Check(file, text, record, options);

  std::optional<T> strict, memberwise;
  bool strictRead = true, memberwiseRead = true;
  try {
    strict = Json::Deserialize(text, record, strictOptions);
  } catch (const Json::ReadError&) {
    strictRead = false;
  }
  try {
    memberwise = Json::Deserialize(text, record, options);
  } catch (const Json::ReadError&) {
    memberwiseRead = false;
  }
  if (memberwiseRead != IsObjectOrNull(text, strictOptions))
    Fail(file, memberwiseRead ? "read member by member a text that is no JSON object"
                              : "refused member by member a JSON object");
  if (strictRead && !(memberwise == strict)) Fail(file, "member by member, a valid file reads differently");
}

// The file as the loaders read it: refused only with a copy of its bytes.
template <typename T>
void CheckFile(const char* file, const QByteArray& bytes, const Json::Record<T>& record) {
  // In the scratch folder (memory-backed where it can be): the copy is synced.
  const std::string target = Corvane::Fuzz::ScratchFolder() + "/" + file;
  Corvane::Fuzz::WriteFile(target, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size()));
  const QString path = QString::fromStdString(target);
  const QString copy = path + QStringLiteral(".damaged");
  QFile::remove(copy);
  const std::optional<T> read = ReadSettingsFile(path, record);
  const bool refused = !IsObjectOrNull(TextOfBytes(bytes), SettingsJsonContext::Options());
  if (refused != QFile::exists(copy)) Fail(file, refused ? "no copy of a refused file" : "a copy of a read file");
  if (refused && QFile::exists(path)) Fail(file, "a refused file was not set aside");
  if (refused && (read || ReadFileBytes(copy) != bytes)) Fail(file, "the copy of a refused file differs");
  QFile::remove(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = Corvane::Fuzz::WriteInput(data, size, ".json");
  const std::optional<QByteArray> bytes = ReadFileBytes(QString::fromStdString(path));
  if (!bytes) return 0;
  const std::string text = TextOfBytes(*bytes);
  CheckMemberwise("uploader.json", text, SettingsJsonContext::AppSettingsRecord());
  CheckMemberwise("sync.json", text, SettingsJsonContext::SyncSettingsRecord());
  Check("sync-token.json", text, SettingsJsonContext::StoredCredentialRecord(), SettingsJsonContext::Options());
  CheckFile("uploader.json", *bytes, SettingsJsonContext::AppSettingsRecord());
  CheckFile("sync.json", *bytes, SettingsJsonContext::SyncSettingsRecord());
  return 0;
}
