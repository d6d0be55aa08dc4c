// Fuzz target: N.I.N.A. session files as the program loads them. The input is
// written both as an image-metadata file and as a weather file in a folder of
// this process's own, the folder is loaded through NinaSessionFiles::Load and
// the index is asked for every record the text describes. Loading must never
// fail (unreadable files are skipped); for a text nlohmann-json accepts as an
// array nested at most as deep as the reader allows, the index must hold both
// files and find each record by its file name and its own exposure start
// (unless another record of its name could fit as well, when none is the
// answer), by its time alone when no other record gives a time, and find
// the weather record of each image record (the weather file is the same
// text).
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "sessions/NinaSessionFiles.h"
#include "tests/support/JsonEvents.h"

namespace {

using Brannic::App::NinaSessionFiles;
using Corvane::Fuzz::Fail;

// The reader's depth limit.
constexpr int kMaxDepth = 64;

// What a record's object says, read by nlohmann-json: the last value of each
// member, when it is a non-empty string.
struct Record {
  std::optional<std::string> FilePath, ExposureStart, ExposureStartUtc;
};

// nlohmann-json's SAX events folded into records of a root array.
struct Records : Corvane::Test::NlohmannSaxTypes {
  std::vector<Record> records;
  int depth = 0;
  int deepest = 0;
  bool rootIsArray = false;
  bool inRecord = false;
  std::optional<std::string>* member = nullptr;

  bool Value(const std::string* text) {
    if (depth == 2 && inRecord && member != nullptr)
      *member = text != nullptr && !text->empty() ? std::optional<std::string>(*text) : std::nullopt;
    member = nullptr;
    return true;
  }
  bool Open(bool object) {
    if (depth == 0) rootIsArray = !object;
    if (depth == 1 && object) {
      inRecord = true;
      records.emplace_back();
    } else {
      Value(nullptr);
    }
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool Close() {
    if (--depth == 1) inRecord = false;
    return true;
  }

  bool null() { return Value(nullptr); }
  bool boolean(bool) { return Value(nullptr); }
  bool number_integer(std::int64_t) { return Value(nullptr); }
  bool number_unsigned(std::uint64_t) { return Value(nullptr); }
  bool number_float(double, const std::string&) { return Value(nullptr); }
  bool string(std::string& s) { return Value(&s); }
  bool binary(binary_t&) { return false; }
  bool key(std::string& name) {
    member = nullptr;
    if (depth != 2 || !inRecord) return true;
    Record& record = records.back();
    if (name == "FilePath") member = &record.FilePath;
    if (name == "ExposureStart") member = &record.ExposureStart;
    if (name == "ExposureStartUTC") member = &record.ExposureStartUtc;
    return true;
  }
  bool start_object(std::size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const std::string folder = [] {
    const fs::path path = fs::path(Corvane::Fuzz::ScratchFolder()) / "night";
    fs::create_directories(path);
    return path.string();
  }();
  Corvane::Fuzz::WriteFile(folder + "/ImageMetaData.json", data, size);
  Corvane::Fuzz::WriteFile(folder + "/WeatherData.json", data, size);

  NinaSessionFiles index;
  try {
    index = NinaSessionFiles::Load({folder});
  } catch (const std::exception& e) {
    Fail("nina_session", std::string("loading a readable folder failed: ") + e.what());
  }

  // Every lookup the program makes, on whatever the index holds.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Records expected;
  const bool sound =
      Corvane::Test::NlohmannScan(text, expected) && expected.rootIsArray && expected.deepest <= kMaxDepth;
  if (sound && index.Files().size() != 2) Fail("nina_session", "a sound file was skipped");
  const auto foldedName = [](const std::optional<std::string>& filePath) -> std::optional<std::string> {
    if (!filePath) return std::nullopt;
    std::string name = WithSlashes(*filePath);
    name = name.substr(name.find_last_of('/') + 1);
    if (name.empty()) return std::nullopt;
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name;
  };
  const auto nonAscii = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  };
  for (std::size_t i = 0; i < expected.records.size(); ++i) {
    const Record& record = expected.records[i];
    // Another record that could stand beside this one: of a name that may
    // fold to the same, or giving any time at all.
    bool rivalByName = false;
    bool rivalByTime = false;
    const auto name = foldedName(record.FilePath);
    for (std::size_t j = 0; j < expected.records.size(); ++j) {
      if (j == i) continue;
      const Record& other = expected.records[j];
      const bool timed = other.ExposureStart || other.ExposureStartUtc;
      rivalByTime = rivalByTime || timed;
      const auto otherName = foldedName(other.FilePath);
      if (timed && name && otherName && (*name == *otherName || (nonAscii(*name) && nonAscii(*otherName))))
        rivalByName = true;
    }
    std::vector<std::shared_ptr<const NinaSessionFiles::Image>> found;
    // The frame of this record gives the record's own two times.
    const NinaSessionFiles::FrameTimes own{record.ExposureStartUtc, record.ExposureStart};
    const bool timed = (record.ExposureStartUtc && NinaSessionFiles::TimeKey(*record.ExposureStartUtc)) ||
                       (record.ExposureStart && NinaSessionFiles::TimeKey(*record.ExposureStart));
    if (record.FilePath) {
      const std::string path = WithSlashes(*record.FilePath);
      // By name at the record's own time (or with no time).
      found.push_back(index.Find(path, own));
      if (sound && name && !rivalByName && found.back() == nullptr)
        Fail("nina_session", "a record is not found by its file name");
      // By name at any other time, or on one clock: a record of another
      // night may rightly be refused, so only the lookups are exercised.
      found.push_back(index.Find(path, record.ExposureStart));
      found.push_back(index.Find(path, record.ExposureStartUtc));
    }
    // By time alone.
    if (record.ExposureStart || record.ExposureStartUtc) {
      found.push_back(index.Find("", own));
      if (sound && timed && !rivalByTime && found.back() == nullptr)
        Fail("nina_session", "a record is not found by its time");
    }
    for (const auto& image : found) {
      if (image == nullptr) continue;
      const auto weather = index.FindWeather(*image);
      if (sound && !image->ExposureStart.empty() && weather == nullptr)
        Fail("nina_session", "an image record's weather is not found");
    }
  }
  (void)index.Find("M42_0001.fits", std::string_view("2024-05-01T22:10:05Z"));
  (void)index.IsEmpty();
  (void)index.WeatherCount();
  return 0;
}
