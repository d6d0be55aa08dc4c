/*
 * Converts frame results and their headers to JSON text and back, with one set of options for
 * both. Results go through declarative records that pair a JSON name with a member, so the same
 * table drives writing and reading; the frame record nests the records for field shape and plate
 * solution. Headers have no fixed names, so they bypass the records: they are written entry by
 * entry and read from a parsed JSON tree.
 */
#include "storage/ScanCacheJsonContext.h"

namespace Brannic::App {

using Engine::FieldShape;
using Engine::FrameResult;
using Engine::Solve::PlateSolution;
using Json::Computed;
using Json::Field;

// The static local is built on the first call, which the language makes safe across threads, and
// the returned reference stays valid afterwards. The three record functions work the same way.
const Json::Options& ScanCacheJsonContext::Options() {
  // Writing and reading must agree on these settings, above all on the named literals: a NaN
  // written as text has to be accepted as a number when it is read. The depth limit also applies
  // to ReadHeader, which passes it to the parser itself.
  static const Json::Options options{Json::Layout::Compact, Json::Escaping::HtmlSafe,
                                     /*namedFloatingLiterals=*/true, /*maxDepth=*/64};
  return options;
}

// The quoted names are the stored format. If one is changed, a text written under the old name has
// an unknown member, which is skipped, and the field keeps its default.
const Json::Record<FieldShape>& ScanCacheJsonContext::FieldShapeRecord() {
  static const Json::Record<FieldShape> record{
      Field("Cols", &FieldShape::Cols), Field("Rows", &FieldShape::Rows), Field("Fwhm", &FieldShape::Fwhm),
      Field("E1", &FieldShape::E1),     Field("E2", &FieldShape::E2),     Field("Count", &FieldShape::Count),
  };
  return record;
}

// HasWcs is derived from the solution, so it is registered as computed, and a stored value can't
// override what the other members say.
const Json::Record<PlateSolution>& ScanCacheJsonContext::PlateSolutionRecord() {
  static const Json::Record<PlateSolution> record{
      Field("RaDeg", &PlateSolution::RaDeg),
      Field("DecDeg", &PlateSolution::DecDeg),
      Field("PixelScaleArcsec", &PlateSolution::PixelScaleArcsec),
      Field("RotationDeg", &PlateSolution::RotationDeg),
      Field("FovWidthDeg", &PlateSolution::FovWidthDeg),
      Field("FovHeightDeg", &PlateSolution::FovHeightDeg),
      Field("Matched", &PlateSolution::Matched),
      Field("SensorWidth", &PlateSolution::SensorWidth),
      Field("SensorHeight", &PlateSolution::SensorHeight),
      Field("CdXX", &PlateSolution::CdXX),
      Field("CdXY", &PlateSolution::CdXY),
      Field("CdYX", &PlateSolution::CdYX),
      Field("CdYY", &PlateSolution::CdYY),
      Computed("HasWcs", &PlateSolution::HasWcs),
  };
  return record;
}

const Json::Record<FrameResult>& ScanCacheJsonContext::FrameResultRecord() {
  using R = FrameResult;
  // A member of FrameResult missing from this list is lost without an error: it isn't written, and
  // it has its default after reading. The entries also fix the order of the members in the text.
  // The nested records are fetched through their functions, which builds them on demand before
  // this one is complete, so no initialisation order between statics matters.
  static const Json::Record<FrameResult> record{
      Field("Path", &R::Path),
      Field("NStars", &R::NStars),
      Field("UnsaturatedStars", &R::UnsaturatedStars),
      Field("MedianFwhm", &R::MedianFwhm),
      Field("PsfFwhm", &R::PsfFwhm),
      Field("MoffatFwhm", &R::MoffatFwhm),
      Field("MoffatEccentricity", &R::MoffatEccentricity),
      Field("AnalysisBin", &R::AnalysisBin),
      Field("Measured", &R::Measured),
      Field("MedianHfr", &R::MedianHfr),
      Field("HfrStDev", &R::HfrStDev),
      Field("HfrStars", &R::HfrStars),
      Field("CoherentEllip", &R::CoherentEllip),
      Field("PixelScale", &R::PixelScale),
      Computed("FwhmArcsec", &R::FwhmArcsec),
      Field("TrailAngle", &R::TrailAngle),
      Field("GhostStrength", &R::GhostStrength),
      Field("GhostDx", &R::GhostDx),
      Field("GhostDy", &R::GhostDy),
      Field("SmearEllip", &R::SmearEllip),
      Field("SmearAngle", &R::SmearAngle),
      Field("SmearNoise", &R::SmearNoise),
      Field("TailShift", &R::TailShift),
      Field("TailDx", &R::TailDx),
      Field("TailDy", &R::TailDy),
      Field("StreakExcess", &R::StreakExcess),
      Field("StreakZ", &R::StreakZ),
      Field("StreakDx", &R::StreakDx),
      Field("StreakDy", &R::StreakDy),
      Field("StreakLength", &R::StreakLength),
      Field("ShapeSignature", &R::ShapeSignature),
      Field("ShapeNoise", &R::ShapeNoise),
      Field("ShapeDeviation", &R::ShapeDeviation),
      Field("WingShare", &R::WingShare),
      Field("WingRatio", &R::WingRatio),
      Field("Field", &R::Field, Json::RecordOf(FieldShapeRecord())),
      Field("WEllipMedian", &R::WEllipMedian),
      Field("FieldRotation", &R::FieldRotation),
      Field("NShapeStars", &R::NShapeStars),
      Field("SkyLevel", &R::SkyLevel),
      Field("Pedestal", &R::Pedestal),
      Field("SkyNoise", &R::SkyNoise),
      Field("Error", &R::Error),
      Field("Instrument", &R::Instrument),
      Field("Object", &R::Object),
      Field("Filter", &R::Filter),
      Field("ExpTime", &R::ExpTime),
      Field("DateObs", &R::DateObs),
      Field("PierSide", &R::PierSide),
      Field("Altitude", &R::Altitude),
      Field("Airmass", &R::Airmass),
      Field("Plate", &R::Plate, Json::RecordOf(PlateSolutionRecord())),
      Field("PlateVersion", &R::PlateVersion),
      Field("ImageType", &R::ImageType),
      Field("Width", &R::Width),
      Field("Height", &R::Height),
      Field("BitDepth", &R::BitDepth),
      Field("Verdict", &R::Verdict),
      Field("Reasons", &R::Reasons),
      Field("Warnings", &R::Warnings),
      Field("FwhmRatio", &R::FwhmRatio),
      Field("HaloSpread", &R::HaloSpread),
      Field("HaloRatio", &R::HaloRatio),
      Field("HaloGlow", &R::HaloGlow),
      Field("HaloGlowRatio", &R::HaloGlowRatio),
      Field("RigFwhmRatio", &R::RigFwhmRatio),
      Field("StarRatio", &R::StarRatio),
      Field("CloudGlow", &R::CloudGlow),
      Field("Transparency", &R::Transparency),
      Field("TransparencyLoss", &R::TransparencyLoss),
      Field("SkyRatio", &R::SkyRatio),
      Field("SkyNoiseRatio", &R::SkyNoiseRatio),
      Field("SessionSize", &R::SessionSize),
      Field("SessionUnchecked", &R::SessionUnchecked),
      Field("CloudUnchecked", &R::CloudUnchecked),
      Field("BackgroundNoise", &R::BackgroundNoise),
      Field("CnnBadFraction", &R::CnnBadFraction),
      Field("CnnMeanBadProb", &R::CnnMeanBadProb),
      Field("CnnPatches", &R::CnnPatches),
      Field("CnnVerdict", &R::CnnVerdict),
      Field("CnnModel", &R::CnnModel),
      Field("CnnStretch", &R::CnnStretch),
      Computed("IsLightFrame", &R::IsLightFrame),
  };
  return record;
}

// Stars, background map and header have no entry in the record, so the caller has to store them
// separately and put them back after ReadResult.
std::string ScanCacheJsonContext::WriteResult(const FrameResult& result) {
  return Json::Serialize(FrameResultRecord(), result, Options());
}

std::optional<FrameResult> ScanCacheJsonContext::ReadResult(std::string_view text) {
  return Json::Deserialize(text, FrameResultRecord(), Options());
}

// Keeps a missing header apart from an empty one: a null pointer gives null, an empty map gives
// {}. ReadHeader returns nullopt for the first and an empty list for the second.
std::string ScanCacheJsonContext::WriteHeader(const Engine::HeaderMap* header) {
  Json::Writer writer(Options());
  if (header == nullptr) {
    writer.Null();
  } else {
    writer.BeginObject();
    for (const auto& [key, value] : *header) {
      // Each name must be followed by its value before the next name. A map with the single
      // keyword FILTER and value Ha gives {"FILTER":"Ha"}.
      writer.Name(key);
      writer.String(value);
    }
    writer.EndObject();
  }
  return writer.Take();
}

// Returns a plain list instead of a map, so that repeated keys and their order survive and the
// caller decides how to merge them.
std::optional<ScanCacheJsonContext::HeaderEntries> ScanCacheJsonContext::ReadHeader(std::string_view text) {
  const Json::Value json = Json::Parse(text, Options().maxDepth);
  // Has to come before the kind test, which would otherwise reject null as not being an object.
  if (json.IsNull()) return std::nullopt;
  if (json.kind != Json::Value::Kind::Object) throw Json::ReadError("Invalid JSON value: expected an object");
  HeaderEntries entries;
  entries.reserve(json.members.size());
  for (const Json::Member& m : json.members) {
    // One value of another kind, such as the number in {"GAIN":100}, fails the whole header;
    // entries already collected are discarded with the exception.
    if (!m.value.IsNull() && m.value.kind != Json::Value::Kind::String)
      throw Json::ReadError("Invalid JSON value at ${}: expected a string");
    // The text {"A":"1","A":null} yields two entries, A with 1 and then A with an empty text.
    entries.emplace_back(m.name, m.value.IsNull() ? std::string() : m.value.text);
  }
  return entries;
}

}  // namespace Brannic::App
