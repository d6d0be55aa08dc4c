#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <QString>

#include "engine/image/HeaderMap.h"

namespace Brannic::App {

// What a frame's header says about the rig (telescope and camera) that took
// it. A value type; every function is pure and may run on any thread.
struct GearSignature {
  QString Telescope;       // TELESCOP trimmed; empty when missing or blank
  QString Camera;          // INSTRUME trimmed; empty when missing or blank
  double FocalLength = 0;  // millimetres; 0 = unknown
  double PixelSize = 0;    // micrometres as the header gives it (maybe the binned size); 0 = unknown
  int Width = 0;           // NAXIS1, pixels; 0 = unknown
  int Height = 0;          // NAXIS2, pixels; 0 = unknown
  int Binning = 1;         // XBINNING; 1 when missing or not a number

  friend bool operator==(const GearSignature&, const GearSignature&) = default;

  static GearSignature FromHeader(const Brannic::Engine::HeaderMap& header);

  // The keyword's value trimmed, or nullopt when it is missing or blank.
  static std::optional<QString> HeaderField(const Brannic::Engine::HeaderMap& header, std::string_view keyword);
  // The keyword's value as a finite invariant number (see HeaderValues.h);
  // nullopt when missing, not a number, NaN or infinite.
  static std::optional<double> HeaderDouble(const Brannic::Engine::HeaderMap& header, std::string_view keyword);

  // The binning with values below 2 counting as 1.
  static double BinFactor(const GearSignature& signature);
  // Candidate pixel pitches in micrometres: the header's size may be the
  // binned or the unbinned pitch. Empty when the pixel size is unknown.
  static std::vector<double> PixelPitches(const GearSignature& signature);
  // Candidate sensor widths in millimetres; empty unless width and pixel size are known.
  static std::vector<double> SensorWidths(const GearSignature& signature);

  // One line for people: named telescope, focal length ("250mm", whole
  // millimetres in the user's culture) and named camera, or "unknown gear".
  static QString Describe(const GearSignature& signature);

  // Not empty and not "unknown" in any ASCII case.
  static bool Named(const QString& name);
  // Some focal length, pixel size or named device is known.
  static bool Known(const GearSignature& signature);
  // Only the ASCII letters and digits of `name`, lower-cased: the form in
  // which device and location names are compared everywhere.
  static QString NormalizeName(const QString& name);
  // A name that says nothing about the device ("Camera 2", "Telescope (ASCOM)").
  static bool IsGenericDeviceName(const QString& name);

  // Two device names that may name the same device.
  static bool SameName(const QString& a, const QString& b);
  // Two signatures that may come from the same rig (compatible names, focal
  // lengths within 2 %, some pixel pitches within 1 %; unknowns never object).
  static bool SameRig(const GearSignature& a, const GearSignature& b);

  // |value - reference| / reference <= tolerance, reference not 0. Relative
  // to the reference, so not symmetric.
  static bool Within(double value, double reference, double tolerance);
  static bool MatchesAny(std::span<const double> values, double reference, double tolerance);
  // True when either list is empty or some x of `a` is within `tolerance` of some y of `b`.
  static bool CloseEnoughAny(std::span<const double> a, std::span<const double> b, double tolerance);

  // The text under which equipment chosen for a rig is remembered: normalised
  // telescope, normalised camera, focal length and pixel size with two
  // decimals in the user's culture, binning, separated by U+001F. Never empty.
  static QString GearIdentity(const GearSignature& signature);
};

}  // namespace Brannic::App
