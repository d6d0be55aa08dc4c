#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brannic::App {

// The session metadata files the N.I.N.A. capture program writes beside a
// night's frames ("ImageMetaData*.json": one record per image;
// "WeatherData*.json": one record per weather sample), read into an index that
// answers which image record belongs to a frame and which weather record to an
// image record.
//
// An index is built once by Load (on a worker thread) and never changed
// afterwards, so its const members may be called from any thread without a
// lock. Records are handed out as shared pointers to const: a frame row keeps
// its record alive even when the index it came from is replaced.
//
// Paths and texts are UTF-8 (paths in the platform's own form).
class NinaSessionFiles {
 public:
  // One image object of an image-metadata file. *Whole* members are numbers
  // rounded half to even that fit 32 bits; every member is absent when the
  // file lacks it or gives it in a form that does not read (see the value
  // readers below).
  struct Image {
    std::string ExposureStart;  // the empty text when absent
    std::optional<double> ADUStDev, ADUMean, ADUMedian;
    std::optional<std::int32_t> ADUMin, ADUMax, DetectedStars;
    std::optional<double> HFR, HFRStDev, FWHM, Eccentricity;
    std::optional<double> GuidingRMS, GuidingRMSArcSec, GuidingRMSRA, GuidingRMSRAArcSec, GuidingRMSDEC,
        GuidingRMSDECArcSec;
    std::optional<std::int32_t> FocuserPosition;
    std::optional<double> FocuserTemp, Airmass;
    std::optional<std::string> RotatorPosition;  // the text "NaN" reads as absent
    std::optional<std::string> PierSide;
  };

  // One object of a weather file.
  struct Weather {
    std::optional<double> Temperature, DewPoint, Humidity, Pressure, WindSpeed, WindDirection, WindGust, CloudCover,
        SkyTemperature, SkyBrightness, SkyQuality;
  };

  // One property's value as the value readers see it. The files are parsed
  // without a document tree, so a reader gets the value of the property
  // (Absent when the object has no such property; Container for an object or
  // array, whose contents are not kept). When an object names a property
  // twice, the later value is the one read.
  struct Value {
    enum class Kind : std::uint8_t { Absent, Null, Boolean, Number, String, Container };
    Kind kind = Kind::Absent;
    double number = 0;  // Number: integers of the text converted to double
    std::string text;   // String
  };

  // An empty index (IsEmpty, no files).
  NinaSessionFiles();
  ~NinaSessionFiles();
  NinaSessionFiles(NinaSessionFiles&&) noexcept;
  NinaSessionFiles& operator=(NinaSessionFiles&&) noexcept;
  NinaSessionFiles(const NinaSessionFiles&) = delete;
  NinaSessionFiles& operator=(const NinaSessionFiles&) = delete;

  // Builds an index from folders and files, each distinct path once in the
  // order given. A folder contributes its own session files (SessionFilesIn),
  // then those of each direct "SessionMetadata*" sub-folder; a regular file is
  // read as it is; anything else (missing paths, FIFOs, devices) is skipped.
  // Files that cannot be read, are not strict JSON or whose root is not an
  // array are skipped silently, and so are files above 256 MiB. An
  // ill-formed UTF-8 sequence inside a JSON string reads as U+FFFD; the
  // file's records are kept. Errors while listing a folder are not: they
  // end the load as an Engine::Error of kind IOException or
  // UnauthorizedAccessException. Files are read one at a time, each whole
  // into memory while it is parsed; the index keeps only the records. Any
  // thread.
  static NinaSessionFiles Load(const std::vector<std::string>& paths);

  // The folders near the given frame folders that hold session files: each
  // frame folder, its parent and its grandparent, and the "SessionMetadata*"
  // sub-folders of each, every folder looked at once, in the order found.
  // Levels that cannot be listed are skipped; the search stops after the
  // frame folder at which more than 5,000 folders have been looked at.
  // Never throws for file-system errors. Any thread.
  static std::vector<std::string> FindNear(const std::vector<std::string>& frameFolders);

  // The regular files directly in `folder` whose names match
  // "ImageMetaData*.json", in listing order, then those matching
  // "WeatherData*.json" (ASCII case ignored; hidden files included).
  // Throws Engine::Error (IOException, UnauthorizedAccessException) when the
  // folder cannot be listed.
  static std::vector<std::string> SessionFilesIn(const std::string& folder);

  // The image record of a frame, by the last component of `framePath` (case
  // ignored) and the UTC second of `dateObs`, in this order:
  //   1. the record of that name whose time key is that second (of several,
  //      the last read);
  //   2. else the record of that second, whatever its name (a renamed frame);
  //   3. else the record of that name whose time key is nearest that second,
  //      when it is less than 12 hours away (a second boundary between
  //      DATE-OBS and the record, or a file keyed by local time); the
  //      name's records of other nights lie about a day away and are not
  //      reached;
  //   4. else the last read record of that name without a time key;
  //   5. else null.
  // Without `dateObs`, or with one that does not read as a date and time, the
  // last read record of that name; null when there is none.
  std::shared_ptr<const Image> Find(std::string_view framePath, std::optional<std::string_view> dateObs) const;

  // The image record of a scanned frame: Find with `frameDate` the frame's
  // time as the scan read it (FrameResult::DateObs: DATE-OBS, else DATE-LOC),
  // empty when the header gives neither. The frame table, the upload records
  // and the upload preview all look frames up through this one call, so a
  // frame sends the record it shows.
  std::shared_ptr<const Image> FindFrame(std::string_view framePath, std::string_view frameDate) const;

  // The weather record under the image's ExposureStart text, else under its
  // time key; null when neither is present.
  std::shared_ptr<const Weather> FindWeather(const Image& image) const;

  // True when no image record was indexed (weather records do not count).
  bool IsEmpty() const;

  // The session files read into this index, each once, in reading order.
  const std::vector<std::string>& Files() const;

  // Entries of the weather map: each record counts once under its raw
  // "ExposureStart" text and once more under its time key when that differs.
  std::size_t WeatherCount() const;

  // The UTC second of a date and time, written "yyyy-MM-ddTHH:mm:ssZ"
  // (2024-05-01T22:10:05Z): a text without a zone is taken as UTC, one with
  // an offset is converted to UTC, fractions of a second are dropped. Absent
  // for blank or unparsable text and for instants outside years 1 to 9999.
  static std::optional<std::string> TimeKey(std::string_view text);

  // Value readers.
  // Text: a non-empty JSON string, else absent.
  static std::optional<std::string> Text(const Value& value);
  // Number: a JSON number, or a JSON string read as a culture-neutral real
  // number (white space, sign, decimal point and exponent allowed; no group
  // separators); absent for anything else and for NaN and the infinities.
  static std::optional<double> Number(const Value& value);
  // Whole: Number rounded half to even, when it lies in the 32-bit signed
  // range; else absent.
  static std::optional<std::int32_t> Whole(const Value& value);

 private:
  struct Maps;
  class FileReader;

  // Reads one file into the index; see Load. Returns without a trace when the
  // file cannot be read or parsed.
  void Read(const std::string& path);

  std::unique_ptr<Maps> m_maps;
};

}  // namespace Brannic::App
