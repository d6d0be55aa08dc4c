#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QString>
#include <QStringList>

#include "engine/base/Dates.h"
#include "engine/image/HeaderMap.h"
#include "service/NinaUploadRequest.h"
#include "sessions/NinaSessionFiles.h"

namespace Brannic::App {

class FrameRow;

// A sky position in degrees: right ascension in [0, 360), declination in [-90, 90].
struct SkyPosition {
  double Ra = 0;
  double Dec = 0;
  friend bool operator==(const SkyPosition&, const SkyPosition&) = default;
};

// An angle split for writing: whole units, minutes and seconds to a tenth.
struct SexagesimalParts {
  std::int64_t Whole = 0;
  int Minutes = 0;
  double Seconds = 0;  // 0.0 to 59.9, in tenths
};

// Builds the upload record of one frame and the helpers it needs: header
// reading, sky coordinates, the file checksum and the label list. Stateless:
// every function is pure (the checksum reads the file) and may run on any
// thread.
class UploadPayloadBuilder {
 public:
  // Bytes of the start of a frame file that the checksum covers.
  static constexpr std::size_t kChecksumBytes = 51200;
  // At most this many labels, each at most this many UTF-16 units long.
  static constexpr int kMaxLabels = 50;
  static constexpr int kMaxLabelLength = 100;

  // Why a frame cannot be uploaded; what() is shown to the user unchanged.
  class Refusal : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // What a frame's record reads of its row, copied so the record can be built
  // away from the row's thread: the result's path, header and sizes, the
  // effective measurements (which follow the row's N.I.N.A. record) and the
  // target name. The header is shared with the row's result, which never
  // changes it.
  struct FrameInput {
    std::string Path;
    // The frame's time as the scan read it (FrameResult::DateObs: DATE-OBS,
    // else DATE-LOC); the session-file lookup reads DATE-OBS and DATE-LOC
    // from the header and falls back on it, as the table does.
    std::string DateObs;
    std::shared_ptr<const Brannic::Engine::HeaderMap> Header;
    int Width = 0;
    int Height = 0;
    int AnalysisBin = 1;
    bool Measured = false;
    int NStars = 0;
    std::optional<int> BitDepth;
    std::optional<double> Hfr;
    std::optional<double> HfrStDev;
    std::optional<double> Fwhm;
    std::optional<double> Eccentricity;
    QString TargetName;
  };
  // The input of `row`; on the row's (UI) thread.
  static FrameInput Input(const FrameRow& row);

  // The upload record of `row`: BuildFromHeader, then, when `sessionFiles`
  // holds the frame's image record (NinaSessionFiles::FindFrame, the lookup
  // the frame table uses), AddSessionData with it and its weather record. The record
  // attached to the row for display is not used. Throws Refusal, in this
  // order: no row ("Frame was not analysed - nothing to upload."), no usable
  // DATE-OBS or DATE-LOC, no RA/DEC text. Reads the file's first bytes for
  // the checksum; any thread that may read the row.
  static Sync::NinaUploadRequest Build(const FrameRow* row, const QStringList& labels,
                                       const NinaSessionFiles* sessionFiles);
  // The same from a copied input: pure apart from the checksum's read of the
  // file; any thread. Throws Refusal as above (bar the missing row).
  static Sync::NinaUploadRequest Build(const FrameInput& frame, const QStringList& labels,
                                       const NinaSessionFiles* sessionFiles);
  // The record from the header, the engine's measurements and the row alone.
  static Sync::NinaUploadRequest BuildFromHeader(const FrameRow* row, const QStringList& labels);
  static Sync::NinaUploadRequest BuildFromHeader(const FrameInput& frame, const QStringList& labels);
  // Lets a session image record (and its weather record, when given)
  // override the header's values in place.
  static void AddSessionData(Sync::NinaUploadRequest& record, const NinaSessionFiles::Image& image,
                             const NinaSessionFiles::Weather* weather);

  // The user's label text as a list: split at ",", trimmed, blanks dropped,
  // each cut to 100 UTF-16 units (never inside a surrogate pair), case-
  // insensitive duplicates dropped, at most 50. Empty for blank text.
  static QStringList ParseLabels(const QString& text);

  // The header's sky position: OBJCTRA else RA, OBJCTDEC else DEC, in decimal
  // degrees or sexagesimal (right ascension in hours). nullopt when either is
  // missing or unreadable, or the declination is outside [-90, 90].
  static std::optional<SkyPosition> Position(const Brannic::Engine::HeaderMap& header);

  // Header coordinate texts as the record sends them: decimal degrees become
  // "HH MM SS.S" / "+DD MM SS.S", colon-separated texts get blanks; anything
  // else is returned unchanged.
  static QString ReformatRa(const QString& text);
  static QString ReformatDec(const QString& text);

  // The keyword's value trimmed, or nullopt when missing or blank (keywords
  // compare ignoring case).
  static std::optional<QString> Field(const Brannic::Engine::HeaderMap& header, std::string_view keyword);
  // Invariant number; "NaN" and "Infinity" read as values (ToValidDouble
  // drops them later). nullopt when missing or not a number.
  static std::optional<double> Double(const Brannic::Engine::HeaderMap& header, std::string_view keyword);
  // 32-bit integer with white space and sign allowed; "120.0" gives nullopt.
  static std::optional<int> Int(const Brannic::Engine::HeaderMap& header, std::string_view keyword);
  // nullopt for an absent, NaN or infinite value.
  static std::optional<double> ToValidDouble(std::optional<double> value);

  // DATE-OBS else DATE-LOC as a UTC time (a text without zone is UTC).
  static std::optional<Brannic::Engine::UtcTime> ParseExposureStart(const Brannic::Engine::HeaderMap& header);
  // XBINNING "x" YBINNING as written, a missing side "1"; nullopt without both.
  static std::optional<QString> Binning(const Brannic::Engine::HeaderMap& header);

  // A finite invariant number without blanks or ":" (decimal degrees).
  static std::optional<double> TryDecimalDegrees(const QString& text);
  // "DD MM SS.S", "DD:MM:SS" or "DD MM" (blanks and ":" as separators); the
  // sign of the first part applies to the whole.
  static std::optional<double> ParseSexagesimal(const QString& text);
  // The value rounded to tenths of a second (halves to even) and split.
  // nullopt when the value is not finite or too large to split.
  static std::optional<SexagesimalParts> Sexagesimal(double value);

  // Lower-case hex SHA-256 of the file's first 51,200 bytes (the whole file
  // when shorter), as stored on disk; `path` is opened as the bytes
  // NativePaths::Encode gives. nullopt for an empty path, a missing,
  // empty or unreadable file, or a folder. Reads at most 51,200 bytes.
  static std::optional<QString> CalculateFileChecksum(const QString& path);
  // Lower-case hex SHA-256 of `bytes`.
  static QString ComputeChecksumPrefix(std::span<const unsigned char> bytes);
};

}  // namespace Brannic::App
