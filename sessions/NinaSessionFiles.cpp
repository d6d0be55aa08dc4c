#include "sessions/NinaSessionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "engine/base/Dates.h"
#include "engine/base/Error.h"
#include "engine/read/FileStream.h"
#include "engine/base/Numbers.h"
#include "engine/image/HeaderMap.h"
#include "sessions/JsonScanner.h"
#include "storage/FolderWalker.h"

namespace Brannic::App {
namespace {

namespace fs = std::filesystem;

// Containers nested deeper than this make a file unreadable, as for every
// other JSON text the program reads.
constexpr int kMaxDepth = 64;
// FindNear gives up once it has looked at more folders than this.
constexpr std::size_t kMaxFoldersSeen = 5000;
// Bytes read from a session file at a time.
constexpr std::size_t kReadChunk = 64 * 1024;
// The largest session file read. The largest real ones hold tens of MB; a
// file beyond this (a sparse file, or something else under a matching name)
// is skipped like an unreadable one rather than read whole into memory.
constexpr std::uint64_t kMaxFileBytes = 256u * 1024 * 1024;
// Two times fit when their seconds are at most this far apart: a frame's
// time and its record's can fall either side of a second boundary.
constexpr std::int64_t kSameSecondSlack = 1;
// Where a frame and a record share no time base, the offset between them is
// a zone's: a whole number of quarter hours, at most 14 hours either way.
constexpr std::int64_t kQuarterHourSeconds = 15 * 60;
constexpr std::int64_t kMaxZoneOffsetSeconds = 14 * 60 * 60;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `lowerPrefix` is lower case.
bool StartsWithIgnoringAsciiCase(std::string_view name, std::string_view lowerPrefix) {
  if (name.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
    if (LowerAscii(name[i]) != lowerPrefix[i]) return false;
  return true;
}

// The glob "<prefix>*<suffix>" as the platform's file search matches it,
// ASCII case ignored; both arguments lower case.
bool MatchesPattern(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() < prefix.size() + suffix.size()) return false;
  if (!StartsWithIgnoringAsciiCase(name, prefix)) return false;
  return StartsWithIgnoringAsciiCase(name.substr(name.size() - suffix.size()), suffix);
}

bool IsImageFileName(std::string_view name) { return MatchesPattern(name, "imagemetadata", ".json"); }
bool IsWeatherFileName(std::string_view name) { return MatchesPattern(name, "weatherdata", ".json"); }
bool IsSessionSubfolderName(std::string_view name) { return StartsWithIgnoringAsciiCase(name, "sessionmetadata"); }

// The key under which file names are compared ignoring case: ASCII names
// lower-cased, others case-folded per character (so 'Ä' and 'ä' meet). Names
// that are not UTF-8 (possible on POSIX file systems) fold their ASCII
// letters only, so two such names never collapse into one replacement
// character.
std::string FoldName(std::string_view name) {
  std::string folded(name);
  bool ascii = true;
  for (char& c : folded) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    c = LowerAscii(c);
  }
  if (ascii) return folded;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
  if (decoder.hasError()) return folded;
  return text.toCaseFolded().toStdString();
}

// The last component of a path with "/" separators.
std::string_view LastComponent(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The second of a reading as seconds since 1970; absent outside years 1 to
// 9999, which have no four-digit key.
std::optional<std::int64_t> SecondOf(Engine::UtcTime time) {
  using namespace std::chrono;
  const auto second = floor<seconds>(time);
  const year_month_day date{floor<days>(second)};
  if (date.year() < year{1} || date.year() > year{9999}) return std::nullopt;
  return second.time_since_epoch().count();
}

// The UTC second of a date-time text, as seconds since 1970; absent for
// text that does not parse and for instants outside years 1 to 9999.
std::optional<std::int64_t> TimeKeySeconds(std::string_view text) {
  const auto instant = Engine::ParseUtcDateTime(text);
  if (!instant) return std::nullopt;
  return SecondOf(*instant);
}

// One exposure start on the two clocks: the UTC second and the second of the
// local wall clock (read as if it were UTC, so the two differ by the zone
// offset). Either may be unknown.
struct Clock {
  std::optional<std::int64_t> Utc;
  std::optional<std::int64_t> Local;

  bool Any() const { return Utc.has_value() || Local.has_value(); }
};

// A clock from a UTC text and a local text (either may be absent). A UTC text
// with a zone offset is converted; the local text is its wall-clock reading,
// and when it names its offset it gives the UTC instant too (used only when
// the UTC text gives none).
Clock ClockOf(std::optional<std::string_view> utcText, std::optional<std::string_view> localText) {
  Clock clock;
  if (utcText) clock.Utc = TimeKeySeconds(*utcText);
  if (localText) {
    if (const auto parts = Engine::ParseDateTimeParts(*localText)) {
      clock.Local = SecondOf(parts->Wall);
      if (!clock.Utc && parts->Offset) clock.Utc = SecondOf(parts->Wall - *parts->Offset);
    }
  }
  return clock;
}

// How a record's clock fits a frame's: its time base (0 like with like, 1
// across bases) and its distance (seconds apart, or across bases seconds
// from a whole quarter hour); absent when it does not fit. UTC is compared
// when both sides have it, else the local clock; only where the two share
// neither is the offset between them guessed.
struct Fit {
  int Base;
  std::int64_t Distance;
};

std::int64_t Distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

std::optional<Fit> FitOf(const Clock& frame, const Clock& record) {
  const auto same = [](std::int64_t a, std::int64_t b) -> std::optional<Fit> {
    const std::int64_t distance = Distance(a, b);
    if (distance > kSameSecondSlack) return std::nullopt;
    return Fit{0, distance};
  };
  if (frame.Utc && record.Utc) return same(*frame.Utc, *record.Utc);
  if (frame.Local && record.Local) return same(*frame.Local, *record.Local);
  std::optional<std::int64_t> offset;
  if (frame.Utc && record.Local) offset = *record.Local - *frame.Utc;
  else if (frame.Local && record.Utc) offset = *frame.Local - *record.Utc;
  if (!offset) return std::nullopt;
  const std::int64_t magnitude = Distance(*offset, 0);
  const std::int64_t quarters = (magnitude + kQuarterHourSeconds / 2) / kQuarterHourSeconds;
  if (quarters * kQuarterHourSeconds > kMaxZoneOffsetSeconds) return std::nullopt;
  const std::int64_t distance = Distance(magnitude, quarters * kQuarterHourSeconds);
  if (distance > kSameSecondSlack) return std::nullopt;
  return Fit{1, distance};
}

// The folder a path lies in, written lexically normal without a trailing
// separator; empty for a bare name.
std::string FolderOf(std::string_view path) {
  std::string folder = fs::path(std::string(path)).lexically_normal().parent_path().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string FormatTimeKey(std::int64_t secondsSinceEpoch) {
  using namespace std::chrono;
  const sys_seconds second{seconds{secondsSinceEpoch}};
  const auto day = floor<days>(second);
  const year_month_day date{day};
  const hh_mm_ss time{second - day};
  std::array<char, 21> buffer{};
  const auto put = [&buffer](std::size_t at, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) buffer[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  put(0, static_cast<unsigned>(static_cast<int>(date.year())), 4);
  buffer[4] = '-';
  put(5, static_cast<unsigned>(date.month()), 2);
  buffer[7] = '-';
  put(8, static_cast<unsigned>(date.day()), 2);
  buffer[10] = 'T';
  put(11, static_cast<unsigned>(time.hours().count()), 2);
  buffer[13] = ':';
  put(14, static_cast<unsigned>(time.minutes().count()), 2);
  buffer[16] = ':';
  put(17, static_cast<unsigned>(time.seconds().count()), 2);
  buffer[19] = 'Z';
  return std::string(buffer.data(), 20);
}

// What one listing of a folder found: its session files in listing order
// and its "SessionMetadata*" sub-folders.
struct FolderListing {
  std::vector<std::string> ImageFiles;
  std::vector<std::string> WeatherFiles;
  std::vector<std::string> SessionSubfolders;
};

// Sorts a folder's entries into a FolderListing.
class SessionFileCollector : public FolderVisitor {
 public:
  explicit SessionFileCollector(FolderListing& listing) : m_listing(listing) {}

  WalkStep Entry(const WalkEntry& entry) override {
    const std::string_view name = entry.Name();
    const bool image = IsImageFileName(name);
    const bool weather = !image && IsWeatherFileName(name);
    // The kind is asked only of names that match, so other links in the
    // folder are never looked at.
    if (image || weather) {
      if (entry.Kind() == EntryKind::File) (image ? m_listing.ImageFiles : m_listing.WeatherFiles).push_back(entry.Path());
    } else if (IsSessionSubfolderName(name)) {
      if (entry.Kind() == EntryKind::Folder) m_listing.SessionSubfolders.push_back(entry.Path());
    }
    return WalkStep::Continue;
  }

 private:
  FolderListing& m_listing;
};

// Lists a folder once. Only regular files (after following links) count as
// session files: a FIFO of a matching name would block the reader for ever.
// A link to a folder counts as that folder. Throws Engine::Error when the
// folder cannot be listed.
FolderListing ListFolder(const std::string& folder) {
  FolderWalkOptions options;
  options.Hidden = true;
  options.Links = WalkLinks::Followed;
  options.MaxDepth = 0;  // "SessionMetadata*" subfolders are listed one by one by the callers
  options.RootOpenError = WalkOpenError::Throw;
  options.ReadError = WalkReadError::Throw;
  FolderListing listing;
  SessionFileCollector collector(listing);
  FolderWalker::Walk(folder, options, collector);
  return listing;
}

// A path without trailing separators (the root stays "/"), so that a folder
// named with and without one is the same folder to the search.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> ParentOf(const std::string& folder) {
  const fs::path path(folder);
  if (!path.has_relative_path()) return std::nullopt;  // the root, or nothing
  std::string parent = path.parent_path().string();
  if (parent.empty()) return std::nullopt;
  return parent;
}

// The content of an open regular file up to `size` bytes, the size it had
// when it was opened (bytes appended since are not read), a chunk at a time.
// False on a read error, so a file that failed midway is never taken as whole.
// A file that shrank meanwhile gives what is left.
bool ReadWhole(int fd, std::uint64_t size, std::string& text) {
  text.clear();
  const auto total = static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxFileBytes));
  text.resize(total);
  std::size_t length = 0;
  while (length < total) {
    const ssize_t got = ::read(fd, text.data() + length, std::min(kReadChunk, total - length));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  text.resize(length);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The maps of one index.

struct NinaSessionFiles::Maps {
  // One image record with what it is found by.
  struct Entry {
    Clock Start;                // its exposure start on the two clocks
    std::string Source;         // its "FilePath" folded, "/" separators; empty when none
    std::size_t Home = 0;       // index in Homes of the folder its session file describes
    std::shared_ptr<const Image> Record;
  };
  // Every record that has a name or a time, in reading order; the maps below
  // hold indices into it, so a later index is a later read.
  std::vector<Entry> Entries;
  // Keys are FoldName of the file name. Every record of a name is kept:
  // capture programs count frames from 1 again each run, so one name can
  // stand for a frame of every night in a target's folders, and the frame's
  // own time and folder tell which is its record.
  std::unordered_map<std::string, std::vector<std::size_t>> ImagesByFile;
  // Records by the second of their exposure start, UTC and local apart: a
  // renamed frame is looked for only on its own clocks.
  std::unordered_map<std::int64_t, std::vector<std::size_t>> ImagesByTime;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> ImagesByLocalTime;
  // The folders whose frames the session files read describe: a file's own
  // folder, or for a file in a "SessionMetadata*" folder that folder's parent.
  std::vector<std::string> Homes;
  // Raw "ExposureStart" texts and time keys in one map, so that a raw text
  // that happens to be written like a time key meets it.
  std::unordered_map<std::string, std::shared_ptr<const Weather>> WeatherByKey;
  std::vector<std::string> Files;
  std::unordered_set<std::string> FileSet;
};

// ---------------------------------------------------------------------------
// Reading one file: the whole file into memory, then JsonScanner over it, the
// records built as their objects close. No document tree is kept; besides
// the records, a file costs its own bytes while it is read.

class NinaSessionFiles::FileReader {
 public:
  // Pending records of the file being read; they join the index only when
  // the whole file parsed.
  struct PendingImage {
    std::shared_ptr<Image> Record;
    std::optional<std::string> FileKey;
    std::string Source;
    Clock Start;
  };
  struct PendingWeather {
    std::shared_ptr<Weather> Record;
    std::string ExposureStart;
  };

  explicit FileReader(bool weather) : m_weather(weather) {}

  // Parses the whole text; false when it is not one strict JSON text whose
  // root is an array.
  bool Parse(std::string_view text) {
    // A number past the double range is that value missing, not a bad file:
    // the reader takes the infinity it becomes as absent and keeps the rest.
    // Likewise one damaged byte in a text (a file name written in another
    // code page) costs that text a U+FFFD, not the file its records.
    JsonScanner scanner(text, kMaxDepth, JsonScanner::HugeNumbers::AsInfinity, JsonScanner::BadUtf8::Replace);
    return scanner.Scan(*this);
  }

  std::vector<PendingImage>& Images() { return m_images; }
  std::vector<PendingWeather>& WeatherRecords() { return m_weatherRecords; }

  // JsonScanner's handler.
  bool Null() { return Scalar([] { return Value{Value::Kind::Null, 0, {}}; }); }
  bool Boolean(bool) { return Scalar([] { return Value{Value::Kind::Boolean, 0, {}}; }); }
  bool Number(double number) { return Scalar([number] { return Value{Value::Kind::Number, number, {}}; }); }
  bool String(std::string_view text) {
    return Scalar([text] { return Value{Value::Kind::String, 0, std::string(text)}; });
  }
  bool StartObject() { return Open(true); }
  bool StartArray() { return Open(false); }
  bool EndObject() { return Close(); }
  bool EndArray() { return Close(); }
  bool Key(std::string_view name) {
    if (m_depth == 2 && m_inRecord) m_property = m_weather ? WeatherProperty(name) : ImageProperty(name);
    return true;
  }

 private:
  enum : int { kUnknown = -1 };

  static int ImageProperty(std::string_view name);
  static int WeatherProperty(std::string_view name);
  void SetImage(int property, const Value& value);
  void SetWeather(int property, const Value& value);
  void FinishImage();

  // Depth 0 is outside the root, 1 inside the root array, 2 inside one
  // record object; deeper containers are property values whose contents are
  // not read.
  bool Open(bool object) {
    if (m_depth == 0 && object) return false;  // the root must be an array
    if (m_depth == 1 && object) {
      m_inRecord = true;
      m_property = kUnknown;
      if (m_weather) {
        m_weatherRecords.push_back({std::make_shared<Weather>(), {}});
      } else {
        m_image = std::make_shared<Image>();
        m_filePath.reset();
        m_exposureStartUtc.reset();
      }
    } else if (m_depth == 2 && m_inRecord) {
      Set(Value{Value::Kind::Container, 0, {}});
    }
    ++m_depth;
    return true;
  }

  bool Close() {
    --m_depth;
    if (m_depth == 1 && m_inRecord) {
      m_inRecord = false;
      if (!m_weather) FinishImage();
    }
    return true;
  }

  // Values are made only for the properties the records keep.
  template <typename MakeValue>
  bool Scalar(MakeValue makeValue) {
    if (m_depth == 0) return false;  // a root that is not an array
    if (m_depth == 2 && m_inRecord && m_property != kUnknown) Set(makeValue());
    return true;
  }

  void Set(const Value& value) {
    if (m_property == kUnknown) return;
    if (m_weather) SetWeather(m_property, value);
    else SetImage(m_property, value);
  }

  bool m_weather;
  int m_depth = 0;
  bool m_inRecord = false;
  int m_property = kUnknown;
  std::shared_ptr<Image> m_image;
  std::optional<std::string> m_filePath;
  std::optional<std::string> m_exposureStartUtc;
  std::vector<PendingImage> m_images;
  std::vector<PendingWeather> m_weatherRecords;
};

namespace {

using Image = NinaSessionFiles::Image;
using Weather = NinaSessionFiles::Weather;

enum class ImageKind : std::uint8_t { Text, Number, Whole, ExposureStart, RotatorPosition, FilePath, ExposureStartUtc };

struct ImagePropertySpec {
  std::string_view Name;
  ImageKind Kind;
  std::optional<double> Image::*Number = nullptr;
  std::optional<std::int32_t> Image::*Whole = nullptr;
  std::optional<std::string> Image::*Text = nullptr;
};

const ImagePropertySpec kImageProperties[] = {
    {"ExposureStart", ImageKind::ExposureStart},
    {"ADUStDev", ImageKind::Number, &Image::ADUStDev},
    {"ADUMean", ImageKind::Number, &Image::ADUMean},
    {"ADUMedian", ImageKind::Number, &Image::ADUMedian},
    {"ADUMin", ImageKind::Whole, nullptr, &Image::ADUMin},
    {"ADUMax", ImageKind::Whole, nullptr, &Image::ADUMax},
    {"DetectedStars", ImageKind::Whole, nullptr, &Image::DetectedStars},
    {"HFR", ImageKind::Number, &Image::HFR},
    {"HFRStDev", ImageKind::Number, &Image::HFRStDev},
    {"FWHM", ImageKind::Number, &Image::FWHM},
    {"Eccentricity", ImageKind::Number, &Image::Eccentricity},
    {"GuidingRMS", ImageKind::Number, &Image::GuidingRMS},
    {"GuidingRMSArcSec", ImageKind::Number, &Image::GuidingRMSArcSec},
    {"GuidingRMSRA", ImageKind::Number, &Image::GuidingRMSRA},
    {"GuidingRMSRAArcSec", ImageKind::Number, &Image::GuidingRMSRAArcSec},
    {"GuidingRMSDEC", ImageKind::Number, &Image::GuidingRMSDEC},
    {"GuidingRMSDECArcSec", ImageKind::Number, &Image::GuidingRMSDECArcSec},
    {"FocuserPosition", ImageKind::Whole, nullptr, &Image::FocuserPosition},
    {"FocuserTemp", ImageKind::Number, &Image::FocuserTemp},
    {"Airmass", ImageKind::Number, &Image::Airmass},
    {"RotatorPosition", ImageKind::RotatorPosition},
    {"PierSide", ImageKind::Text, nullptr, nullptr, &Image::PierSide},
    {"FilePath", ImageKind::FilePath},
    {"ExposureStartUTC", ImageKind::ExposureStartUtc},
};

struct WeatherPropertySpec {
  std::string_view Name;
  std::optional<double> Weather::*Number = nullptr;  // null for ExposureStart
};

const WeatherPropertySpec kWeatherProperties[] = {
    {"ExposureStart"},
    {"Temperature", &Weather::Temperature},
    {"DewPoint", &Weather::DewPoint},
    {"Humidity", &Weather::Humidity},
    {"Pressure", &Weather::Pressure},
    {"WindSpeed", &Weather::WindSpeed},
    {"WindDirection", &Weather::WindDirection},
    {"WindGust", &Weather::WindGust},
    {"CloudCover", &Weather::CloudCover},
    {"SkyTemperature", &Weather::SkyTemperature},
    {"SkyBrightness", &Weather::SkyBrightness},
    {"SkyQuality", &Weather::SkyQuality},
};

template <typename Spec, std::size_t N>
std::unordered_map<std::string_view, int> IndexByName(const Spec (&specs)[N]) {
  std::unordered_map<std::string_view, int> index;
  for (std::size_t i = 0; i < N; ++i) index.emplace(specs[i].Name, static_cast<int>(i));
  return index;
}

int Lookup(const std::unordered_map<std::string_view, int>& index, std::string_view name) {
  const auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

}  // namespace

int NinaSessionFiles::FileReader::ImageProperty(std::string_view name) {
  static const auto index = IndexByName(kImageProperties);
  return Lookup(index, name);
}

int NinaSessionFiles::FileReader::WeatherProperty(std::string_view name) {
  static const auto index = IndexByName(kWeatherProperties);
  return Lookup(index, name);
}

// Every occurrence of a property sets its member, absent values included, so
// the last occurrence in the object is the one that counts.
void NinaSessionFiles::FileReader::SetImage(int property, const Value& value) {
  const ImagePropertySpec& spec = kImageProperties[property];
  Image& image = *m_image;
  switch (spec.Kind) {
    case ImageKind::Number: image.*spec.Number = NinaSessionFiles::Number(value); break;
    case ImageKind::Whole: image.*spec.Whole = NinaSessionFiles::Whole(value); break;
    case ImageKind::FilePath: m_filePath = NinaSessionFiles::Text(value); break;
    case ImageKind::ExposureStartUtc: m_exposureStartUtc = NinaSessionFiles::Text(value); break;
    case ImageKind::Text: image.*spec.Text = NinaSessionFiles::Text(value); break;
    case ImageKind::ExposureStart: image.ExposureStart = NinaSessionFiles::Text(value).value_or(std::string()); break;
    case ImageKind::RotatorPosition: {
      // N.I.N.A. writes "NaN" when no rotator was connected.
      auto text = NinaSessionFiles::Text(value);
      image.RotatorPosition = text == "NaN" ? std::nullopt : std::move(text);
      break;
    }
  }
}

void NinaSessionFiles::FileReader::SetWeather(int property, const Value& value) {
  const WeatherPropertySpec& spec = kWeatherProperties[property];
  PendingWeather& pending = m_weatherRecords.back();
  if (spec.Number == nullptr) pending.ExposureStart = NinaSessionFiles::Text(value).value_or(std::string());
  else (*pending.Record).*spec.Number = NinaSessionFiles::Number(value);
}

void NinaSessionFiles::FileReader::FinishImage() {
  PendingImage pending{std::move(m_image), std::nullopt, {}, {}};
  if (m_filePath) {
    std::string path = std::move(*m_filePath);
    for (char& c : path)
      if (c == '\\') c = '/';
    const std::string_view name = LastComponent(path);
    // A path ending in a separator names no file; no frame could match it.
    if (!name.empty()) pending.FileKey = FoldName(name);
    pending.Source = FoldName(path);
  }
  const std::string& local = pending.Record->ExposureStart;
  pending.Start = ClockOf(m_exposureStartUtc, local.empty() ? std::nullopt : std::optional<std::string_view>(local));
  m_images.push_back(std::move(pending));
}

// ---------------------------------------------------------------------------

NinaSessionFiles::NinaSessionFiles() : m_maps(std::make_unique<Maps>()) {}
NinaSessionFiles::~NinaSessionFiles() = default;
NinaSessionFiles::NinaSessionFiles(NinaSessionFiles&&) noexcept = default;
NinaSessionFiles& NinaSessionFiles::operator=(NinaSessionFiles&&) noexcept = default;

NinaSessionFiles NinaSessionFiles::Load(const std::vector<std::string>& paths) {
  NinaSessionFiles index;
  std::unordered_set<std::string> done;
  const auto readAll = [&index](const FolderListing& listing) {
    for (const std::string& file : listing.ImageFiles) index.Read(file);
    for (const std::string& file : listing.WeatherFiles) index.Read(file);
  };
  for (const std::string& path : paths) {
    if (!done.insert(path).second) continue;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) continue;  // missing, or its folder cannot be searched: nothing to read
    if (fs::is_directory(status)) {
      const FolderListing listing = ListFolder(path);
      readAll(listing);
      for (const std::string& subfolder : listing.SessionSubfolders) readAll(ListFolder(subfolder));
    } else if (fs::is_regular_file(status)) {
      index.Read(path);
    }
  }
  return index;
}

std::vector<std::string> NinaSessionFiles::FindNear(const std::vector<std::string>& frameFolders) {
  std::vector<std::string> found;
  std::unordered_set<std::string> seen;
  std::unordered_set<std::string> framesDone;
  for (const std::string& frameFolder : frameFolders) {
    if (!framesDone.insert(frameFolder).second) continue;
    std::optional<std::string> level = WithoutTrailingSeparators(frameFolder);
    for (int depth = 0; depth < 3 && level; ++depth, level = ParentOf(*level)) {
      if (!seen.insert(*level).second) continue;
      try {
        const FolderListing listing = ListFolder(*level);
        if (!listing.ImageFiles.empty() || !listing.WeatherFiles.empty()) found.push_back(*level);
        for (const std::string& subfolder : listing.SessionSubfolders) {
          if (!seen.insert(subfolder).second) continue;
          const FolderListing inner = ListFolder(subfolder);
          if (!inner.ImageFiles.empty() || !inner.WeatherFiles.empty()) found.push_back(subfolder);
        }
      } catch (const Engine::Error&) {
        // A level that cannot be listed is passed over; the next one may be readable.
      }
    }
    if (seen.size() > kMaxFoldersSeen) break;
  }
  return found;
}

std::vector<std::string> NinaSessionFiles::SessionFilesIn(const std::string& folder) {
  FolderListing listing = ListFolder(folder);
  std::vector<std::string> files = std::move(listing.ImageFiles);
  files.insert(files.end(), std::make_move_iterator(listing.WeatherFiles.begin()),
               std::make_move_iterator(listing.WeatherFiles.end()));
  return files;
}

void NinaSessionFiles::Read(const std::string& path) {
  Maps& maps = *m_maps;
  if (maps.FileSet.count(path) != 0) return;

  // Non-blocking open, so that a FIFO put in place of a listed file cannot
  // hold the worker; only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  bool parsed = false;
  FileReader reader(StartsWithIgnoringAsciiCase(LastComponent(path), "weatherdata"));
  if (regular && static_cast<std::uint64_t>(info.st_size) <= kMaxFileBytes) {
    std::string text;
    parsed = ReadWhole(fd, static_cast<std::uint64_t>(info.st_size), text) && reader.Parse(text);
  }
  ::close(fd);
  if (!parsed) return;

  // The folder whose frames this file describes: N.I.N.A. writes its files
  // beside the frames, or into a "SessionMetadata*" folder there.
  std::string home = FolderOf(path);
  if (IsSessionSubfolderName(LastComponent(home))) home = FolderOf(home);
  const std::size_t homeIndex = maps.Homes.size();
  maps.Homes.push_back(std::move(home));
  for (FileReader::PendingImage& pending : reader.Images()) {
    if (!pending.FileKey && !pending.Start.Any()) continue;  // nothing could ever find it
    const std::size_t index = maps.Entries.size();
    if (pending.FileKey) maps.ImagesByFile[std::move(*pending.FileKey)].push_back(index);
    if (pending.Start.Utc) maps.ImagesByTime[*pending.Start.Utc].push_back(index);
    if (pending.Start.Local) maps.ImagesByLocalTime[*pending.Start.Local].push_back(index);
    maps.Entries.push_back(
        Maps::Entry{pending.Start, std::move(pending.Source), homeIndex, std::move(pending.Record)});
  }
  for (FileReader::PendingWeather& pending : reader.WeatherRecords()) {
    // A weather object without an "ExposureStart" text is read but kept nowhere.
    if (pending.ExposureStart.empty()) continue;
    std::shared_ptr<const Weather> record = std::move(pending.Record);
    const auto key = TimeKeySeconds(pending.ExposureStart);
    maps.WeatherByKey.insert_or_assign(std::move(pending.ExposureStart), record);
    if (key) maps.WeatherByKey.insert_or_assign(FormatTimeKey(*key), std::move(record));
  }
  maps.Files.push_back(path);
  maps.FileSet.insert(path);
}

namespace {

// The best of some records for one frame, as NinaSessionFiles::Find ranks
// them: of the session file in the frame's folder first, then by how they fit
// (like with like first, then nearest). Equals that are not one exposure
// read twice leave no choice.
template <typename Entry>
class Choice {
 public:
  enum class Outcome : std::uint8_t { None, One, Ambiguous };

  Choice(const std::vector<Entry>& entries, const std::vector<std::string>& homes, std::string_view frameFolder)
      : m_entries(entries), m_homes(homes), m_frameFolder(frameFolder) {}

  // Offers the record at `index` with its fit.
  void Offer(std::size_t index, const Fit& fit) {
    const Entry& entry = m_entries[index];
    const Rank rank{m_homes[entry.Home] == m_frameFolder ? 0 : 1, fit.Base, fit.Distance};
    if (!m_best.empty() && m_rank < rank) return;
    if (m_best.empty() || rank < m_rank) {
      m_best.clear();
      m_rank = rank;
    }
    if (std::find(m_best.begin(), m_best.end(), index) == m_best.end()) m_best.push_back(index);
  }

  Outcome Result() const {
    if (m_best.empty()) return Outcome::None;
    const Entry& last = m_entries[*std::max_element(m_best.begin(), m_best.end())];
    for (const std::size_t index : m_best) {
      const Entry& entry = m_entries[index];
      // The same exposure twice (the same file read under two names, or
      // copied to another folder) is one record; anything else is two.
      if (last.Source.empty() || entry.Source != last.Source || entry.Start.Utc != last.Start.Utc ||
          entry.Start.Local != last.Start.Local)
        return m_best.size() == 1 ? Outcome::One : Outcome::Ambiguous;
    }
    return Outcome::One;
  }

  // The chosen record (the last read of one exposure's copies); Result() One.
  std::shared_ptr<const NinaSessionFiles::Image> Record() const {
    return m_entries[*std::max_element(m_best.begin(), m_best.end())].Record;
  }

 private:
  struct Rank {
    int Folder;
    int Base;
    std::int64_t Distance;
    bool operator<(const Rank& other) const {
      return std::tie(Folder, Base, Distance) < std::tie(other.Folder, other.Base, other.Distance);
    }
  };

  const std::vector<Entry>& m_entries;
  const std::vector<std::string>& m_homes;
  std::string_view m_frameFolder;
  std::vector<std::size_t> m_best;
  Rank m_rank{};
};

}  // namespace

std::shared_ptr<const NinaSessionFiles::Image> NinaSessionFiles::Find(std::string_view framePath,
                                                                       const FrameTimes& times) const {
  const Maps& maps = *m_maps;
  using Choice = ::Brannic::App::Choice<Maps::Entry>;
  const Clock frame = ClockOf(times.DateObs, times.DateLoc);
  const std::string frameFolder = FolderOf(framePath);
  const auto byFile = maps.ImagesByFile.find(FoldName(LastComponent(framePath)));
  const std::vector<std::size_t>* named = byFile != maps.ImagesByFile.end() ? &byFile->second : nullptr;

  // The name's record without a time to tell it apart: of the frame's own
  // folder, else the last read. A frame without a readable time can only be
  // told by its name, so it takes any of the name's records this way.
  const auto byNameOnly = [&](bool untimedOnly) -> std::shared_ptr<const Image> {
    if (named == nullptr) return nullptr;
    const Maps::Entry* chosen = nullptr;
    for (const std::size_t index : *named) {
      const Maps::Entry& entry = maps.Entries[index];
      if (untimedOnly && entry.Start.Any()) continue;
      const bool home = maps.Homes[entry.Home] == frameFolder;
      if (chosen == nullptr || home || maps.Homes[chosen->Home] != frameFolder) chosen = &entry;
    }
    return chosen != nullptr ? chosen->Record : nullptr;
  };
  if (!frame.Any()) return byNameOnly(false);

  // 1. A record of the frame's name that fits its time.
  if (named != nullptr) {
    Choice choice(maps.Entries, maps.Homes, frameFolder);
    for (const std::size_t index : *named)
      if (const auto fit = FitOf(frame, maps.Entries[index].Start)) choice.Offer(index, *fit);
    switch (choice.Result()) {
      case Choice::Outcome::One: return choice.Record();
      case Choice::Outcome::Ambiguous: return nullptr;
      case Choice::Outcome::None: break;
    }
  }
  // 2. A record of any name at the frame's second, on the frame's own clocks
  // only: a renamed frame is still its exposure, but across time bases
  // another exposure can lie exactly one zone offset away.
  {
    Choice choice(maps.Entries, maps.Homes, frameFolder);
    const auto offerNear = [&](const std::unordered_map<std::int64_t, std::vector<std::size_t>>& map,
                               std::int64_t second) {
      for (std::int64_t key = second - kSameSecondSlack; key <= second + kSameSecondSlack; ++key) {
        const auto found = map.find(key);
        if (found == map.end()) continue;
        for (const std::size_t index : found->second)
          if (const auto fit = FitOf(frame, maps.Entries[index].Start)) choice.Offer(index, *fit);
      }
    };
    if (frame.Utc) offerNear(maps.ImagesByTime, *frame.Utc);
    if (frame.Local) offerNear(maps.ImagesByLocalTime, *frame.Local);
    switch (choice.Result()) {
      case Choice::Outcome::One: return choice.Record();
      case Choice::Outcome::Ambiguous: return nullptr;
      case Choice::Outcome::None: break;
    }
  }
  // 3. A record of the name that gives no time at all cannot belong to
  // another night as far as anything here can tell. 4. Otherwise none.
  return byNameOnly(true);
}

std::shared_ptr<const NinaSessionFiles::Image> NinaSessionFiles::Find(std::string_view framePath,
                                                                       std::optional<std::string_view> dateObs) const {
  return Find(framePath, FrameTimes{dateObs, std::nullopt});
}

std::shared_ptr<const NinaSessionFiles::Image> NinaSessionFiles::FindFrame(std::string_view framePath,
                                                                            const Engine::HeaderMap* header,
                                                                            std::string_view frameDate) const {
  FrameTimes times;
  const auto value = [header](std::string_view key) -> std::optional<std::string_view> {
    const std::string* text = header != nullptr ? header->Find(key) : nullptr;
    if (text == nullptr || text->empty()) return std::nullopt;
    return std::string_view(*text);
  };
  times.DateObs = value("DATE-OBS");
  times.DateLoc = value("DATE-LOC");
  if (!times.DateObs && !times.DateLoc && !frameDate.empty()) times.DateObs = frameDate;
  return Find(framePath, times);
}

std::shared_ptr<const NinaSessionFiles::Weather> NinaSessionFiles::FindWeather(const Image& image) const {
  const auto& weather = m_maps->WeatherByKey;
  if (const auto raw = weather.find(image.ExposureStart); raw != weather.end()) return raw->second;
  const auto key = TimeKey(image.ExposureStart);
  if (!key) return nullptr;
  const auto byKey = weather.find(*key);
  return byKey == weather.end() ? nullptr : byKey->second;
}

bool NinaSessionFiles::IsEmpty() const { return m_maps->Entries.empty(); }

const std::vector<std::string>& NinaSessionFiles::Files() const { return m_maps->Files; }

std::size_t NinaSessionFiles::WeatherCount() const { return m_maps->WeatherByKey.size(); }

std::optional<std::string> NinaSessionFiles::TimeKey(std::string_view text) {
  const auto seconds = TimeKeySeconds(text);
  if (!seconds) return std::nullopt;
  return FormatTimeKey(*seconds);
}

std::optional<std::string> NinaSessionFiles::Text(const Value& value) {
  if (value.kind != Value::Kind::String || value.text.empty()) return std::nullopt;
  return value.text;
}

std::optional<double> NinaSessionFiles::Number(const Value& value) {
  std::optional<double> number;
  if (value.kind == Value::Kind::Number) number = value.number;
  else if (value.kind == Value::Kind::String) number = Engine::ParseDouble(value.text);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

std::optional<std::int32_t> NinaSessionFiles::Whole(const Value& value) {
  const auto number = Number(value);
  if (!number) return std::nullopt;
  // Range checked on the rounded double before converting, so no value
  // outside 32 bits ever reaches the conversion.
  const double rounded = Engine::RoundHalfEven(*number);
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

}  // namespace Brannic::App
