#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brannic::Engine {
class HeaderMap;
}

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
  // ignored) and the frame's exposure start. A frame may give it twice: as
  // DATE-OBS, a UTC time, and as DATE-LOC, the local clock; a record as
  // "ExposureStartUTC" and as the local "ExposureStart". A text with a zone
  // offset names its UTC instant as well. Times are cut to the second and
  // compared like with like, UTC with UTC (when both sides have it), else
  // local with local, and fit when they are at most a second apart (the two
  // sides may fall either side of a second boundary). Where the two sides
  // share no time base, the zone offset between them is unknown but is a
  // whole number of quarter hours within 14 hours: the record fits when the
  // difference lies within a second of such an offset.
  //
  // Of the records that fit, those of a session file in the frame's own
  // folder (beside the frames, or in a "SessionMetadata*" folder there) come
  // first, then those compared like with like, then the nearest (for
  // records across time bases: the nearest to a whole quarter hour). Where
  // two still remain, none; copies of one record (the same "FilePath" and
  // exposure start, as in a copied file) count once, the last read.
  //   1. a fitting record of that name;
  //   2. else, when no record of that name fits, a fitting record of any name
  //      in the same time base (a renamed frame); never across time bases,
  //      where another exposure may lie a zone offset away;
  //   3. else the name's record without any time (own folder first, else the
  //      last read): nothing tells it belongs to another night;
  //   4. else null. Two records that fit equally well give null at step 1
  //      or 2 (no later step is taken).
  // A frame without a readable time takes the name's record of its own
  // folder, else the last read of that name; null when there is none.
  struct FrameTimes {
    std::optional<std::string_view> DateObs;  // UTC
    std::optional<std::string_view> DateLoc;  // local clock
  };
  std::shared_ptr<const Image> Find(std::string_view framePath, const FrameTimes& times) const;
  // Find with DATE-OBS alone.
  std::shared_ptr<const Image> Find(std::string_view framePath, std::optional<std::string_view> dateObs) const;

  // The image record of a scanned frame: Find with the DATE-OBS and DATE-LOC
  // of its header (blank values count as absent); when the header holds
  // neither (a result made without its header), `frameDate`
  // (FrameResult::DateObs) is taken as DATE-OBS. The frame table, the upload
  // records and the upload preview all look frames up through this one call,
  // so a frame sends the record it shows.
  std::shared_ptr<const Image> FindFrame(std::string_view framePath, const Engine::HeaderMap* header,
                                         std::string_view frameDate) const;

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
