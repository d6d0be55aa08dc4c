/*
 * Turns a frame result into JSON by appending to one string from start to end, with no tree of
 * values in between. An ObjectWriter opens its brace when constructed and closes it when
 * destroyed, so the scopes in ResultToJson decide where each object ends. A nested writer appends
 * to the same string as its parent, which must write nothing until the nested one is gone. Texts
 * pass through JsonString and floating-point values through JsonNumber, while integers and
 * booleans are appended directly. Members appear in the order of the calls.
 */
#include "ResultJson.h"

#include "storage/json/JsonWriter.h"

namespace Corvane::Bench {
namespace {

using Brannic::Engine::FrameResult;

// Writes one JSON object into a string it refers to but does not own, so the string must outlive
// it. Pass it by reference: a copy would append a second closing brace when destroyed.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : m_out(out) { m_out += '{'; }
  ~ObjectWriter() { m_out += '}'; }

  // Writes the separator, the name and the colon, then returns the output string for the caller to
  // append exactly one value to. The comma goes before every member but the first, so none has to
  // be removed at the end: Int("Cols", 3) and then Int("Rows", 2) give {"Cols":3,"Rows":2}.
  std::string& Key(const char* name) {
    if (!m_first) m_out += ',';
    m_first = false;
    m_out += JsonString(name);
    m_out += ':';
    return m_out;
  }
  // The value's text is made in a string of its own, so it cannot mix with what Key appends,
  // whichever of the two runs first.
  void Number(const char* name, double v) { Key(name) += JsonNumber(v); }
  void Int(const char* name, long long v) { Key(name) += std::to_string(v); }
  void Bool(const char* name, bool v) { Key(name) += v ? "true" : "false"; }
  void String(const char* name, const std::string& v) { Key(name) += JsonString(v); }
  // An empty optional still writes its member, as null, so readers find the same names in every
  // result. A held NaN becomes the string "NaN" and stays distinct from null.
  void Optional(const char* name, const std::optional<double>& v) { Key(name) += v ? JsonNumber(*v) : "null"; }
  void Optional(const char* name, const std::optional<int>& v) {
    Key(name) += v ? std::to_string(*v) : "null";
  }
  // A held empty text is written as "", which keeps it apart from a missing one.
  void Optional(const char* name, const std::optional<std::string>& v) {
    Key(name) += v ? JsonString(*v) : "null";
  }
  // Writes the brackets and commas itself and leaves the elements to `item`, which gets the whole
  // output string and must append exactly one value to it. With the integer callback used for
  // Count, the values 4 and 0 give [4,0]; an empty vector gives [].
  template <typename T, typename F>
  void Array(const char* name, const std::vector<T>& values, F item) {
    std::string& out = Key(name);
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out += ',';
      item(out, values[i]);
    }
    out += ']';
  }

 private:
  std::string& m_out;
  bool m_first = true;
};

// Has the signature Array expects of its callback, so the arrays of doubles can pass it by name.
void AppendNumber(std::string& out, double v) { out += JsonNumber(v); }

void AppendStrings(ObjectWriter& w, const char* name, const std::vector<std::string>& values) {
  w.Array(name, values, [](std::string& out, const std::string& s) { out += JsonString(s); });
}

}  // namespace

// The writer primitives of the program's JSON contracts: shortest round-trip
// numbers with NaN and the infinities as strings, texts with only the escapes
// JSON requires (the output stays readable UTF-8).
std::string JsonNumber(double value) {
  std::string out;
  Brannic::App::Json::AppendNumber(out, value, /*namedLiterals=*/true);
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out;
  Brannic::App::Json::AppendString(out, text, Brannic::App::Json::Escaping::Minimal);
  return out;
}

std::string ResultToJson(const FrameResult& r) {
  std::string out;
  {
    // The writer lives in a block that ends before the return, so its closing brace is already in
    // the string when that is handed back.
    ObjectWriter w(out);
    w.String("Path", r.Path);
    w.Int("NStars", r.NStars);
    w.Int("UnsaturatedStars", r.UnsaturatedStars);
    w.Number("MedianFwhm", r.MedianFwhm);
    w.Optional("PsfFwhm", r.PsfFwhm);
    w.Optional("MoffatFwhm", r.MoffatFwhm);
    w.Optional("MoffatEccentricity", r.MoffatEccentricity);
    w.Int("AnalysisBin", r.AnalysisBin);
    w.Bool("Measured", r.Measured);
    w.Number("MedianHfr", r.MedianHfr);
    w.Number("HfrStDev", r.HfrStDev);
    w.Int("HfrStars", r.HfrStars);
    w.Number("CoherentEllip", r.CoherentEllip);
    w.Optional("PixelScale", r.PixelScale);
    w.Number("StarFwhm", r.StarFwhm());
    w.Optional("FwhmArcsec", r.FwhmArcsec());
    w.Number("TrailAngle", r.TrailAngle);
    w.Optional("GhostStrength", r.GhostStrength);
    w.Int("GhostDx", r.GhostDx);
    w.Int("GhostDy", r.GhostDy);
    w.Optional("SmearEllip", r.SmearEllip);
    w.Number("SmearAngle", r.SmearAngle);
    w.Optional("SmearNoise", r.SmearNoise);
    w.Optional("TailShift", r.TailShift);
    w.Number("TailDx", r.TailDx);
    w.Number("TailDy", r.TailDy);
    w.Optional("StreakExcess", r.StreakExcess);
    w.Optional("StreakZ", r.StreakZ);
    w.Number("StreakDx", r.StreakDx);
    w.Number("StreakDy", r.StreakDy);
    w.Int("StreakLength", r.StreakLength);
    // No Optional overload takes a vector, so presence is tested here. Both branches write the
    // key, which keeps the member in the output as null when there is no value.
    if (r.ShapeSignature) {
      w.Array("ShapeSignature", *r.ShapeSignature, AppendNumber);
    } else {
      w.Key("ShapeSignature") += "null";
    }
    w.Optional("ShapeNoise", r.ShapeNoise);
    w.Optional("ShapeDeviation", r.ShapeDeviation);
    w.Optional("WingShare", r.WingShare);
    w.Optional("WingRatio", r.WingRatio);
    if (r.Field) {
      std::string& field = w.Key("Field");
      // `field` is the output string itself, standing just after the key and colon. The nested
      // writer ends with this branch and closes its object before `w` adds the next member; using
      // `w` while `f` lives would put outer members inside the nested object.
      ObjectWriter f(field);
      f.Int("Cols", r.Field->Cols);
      f.Int("Rows", r.Field->Rows);
      f.Array("Fwhm", r.Field->Fwhm, AppendNumber);
      f.Array("E1", r.Field->E1, AppendNumber);
      f.Array("E2", r.Field->E2, AppendNumber);
      // Counts are integers and skip JsonNumber, unlike the three arrays before them.
      f.Array("Count", r.Field->Count, [](std::string& o, int c) { o += std::to_string(c); });
    } else {
      w.Key("Field") += "null";
    }
    w.Number("WEllipMedian", r.WEllipMedian);
    w.Optional("FieldRotation", r.FieldRotation);
    w.Int("NShapeStars", r.NShapeStars);
    w.Number("SkyLevel", r.SkyLevel);
    w.Optional("Pedestal", r.Pedestal);
    w.Number("SkyNoise", r.SkyNoise);
    w.Optional("Error", r.Error);
    w.String("Instrument", r.Instrument);
    w.String("Object", r.Object);
    w.String("Filter", r.Filter);
    w.String("ExpTime", r.ExpTime);
    w.String("DateObs", r.DateObs);
    w.String("PierSide", r.PierSide);
    w.Optional("Altitude", r.Altitude);
    w.Optional("Airmass", r.Airmass);
    if (r.Plate) {
      std::string& plate = w.Key("Plate");
      // Same pattern as for Field: the nested writer must be gone before the next call on `w`.
      ObjectWriter p(plate);
      p.Number("RaDeg", r.Plate->RaDeg);
      p.Number("DecDeg", r.Plate->DecDeg);
      p.Number("PixelScaleArcsec", r.Plate->PixelScaleArcsec);
      p.Number("RotationDeg", r.Plate->RotationDeg);
      p.Number("FovWidthDeg", r.Plate->FovWidthDeg);
      p.Number("FovHeightDeg", r.Plate->FovHeightDeg);
      p.Int("Matched", r.Plate->Matched);
      p.Int("SensorWidth", r.Plate->SensorWidth);
      p.Int("SensorHeight", r.Plate->SensorHeight);
      p.Number("CdXX", r.Plate->CdXX);
      p.Number("CdXY", r.Plate->CdXY);
      p.Number("CdYX", r.Plate->CdYX);
      p.Number("CdYY", r.Plate->CdYY);
      p.Bool("HasWcs", r.Plate->HasWcs());
    } else {
      w.Key("Plate") += "null";
    }
    w.Optional("PlateVersion", r.PlateVersion);
    w.String("ImageType", r.ImageType);
    w.Int("Width", r.Width);
    w.Int("Height", r.Height);
    w.Optional("BitDepth", r.BitDepth);
    {
      std::string& header = w.Key("Header");
      ObjectWriter h(header);
      // The header is dereferenced without a test, unlike Field and Plate, so a result passed in
      // must hold one, even if it is empty (written as {}). Its keys are data and are escaped like
      // any text; they come in the container's own order.
      for (const auto& [key, value] : *r.Header) h.String(key.c_str(), value);
    }
    w.String("Verdict", r.Verdict);
    AppendStrings(w, "Reasons", r.Reasons);
    w.Int("FileSize", r.FileSize);
    AppendStrings(w, "Warnings", r.Warnings);
    w.Optional("FwhmRatio", r.FwhmRatio);
    w.Optional("HaloSpread", r.HaloSpread);
    w.Optional("HaloRatio", r.HaloRatio);
    w.Optional("HaloGlow", r.HaloGlow);
    w.Optional("HaloGlowRatio", r.HaloGlowRatio);
    w.Optional("RigFwhmRatio", r.RigFwhmRatio);
    w.Optional("StarRatio", r.StarRatio);
    w.Optional("CloudGlow", r.CloudGlow);
    w.Optional("Transparency", r.Transparency);
    w.Optional("TransparencyLoss", r.TransparencyLoss);
    w.Optional("SkyRatio", r.SkyRatio);
    w.Optional("SkyNoiseRatio", r.SkyNoiseRatio);
    w.Optional("SkyBrightness", r.SkyBrightness());
    w.Int("SessionSize", r.SessionSize);
    w.Bool("SessionUnchecked", r.SessionUnchecked);
    w.Bool("CloudUnchecked", r.CloudUnchecked);
    w.Number("BackgroundNoise", r.BackgroundNoise);
    w.Optional("CnnBadFraction", r.CnnBadFraction);
    w.Optional("CnnMeanBadProb", r.CnnMeanBadProb);
    w.Int("CnnPatches", r.CnnPatches);
    w.Optional("CnnVerdict", r.CnnVerdict);
    w.Optional("CnnModel", r.CnnModel);
    w.Int("CnnStretch", r.CnnStretch);
    // Each star gets a writer of its own inside the callback. It is destroyed when the callback
    // returns, so the star's brace is closed before Array adds the next comma.
    w.Array("Stars", r.Stars, [](std::string& o, const Brannic::Engine::Star& s) {
      ObjectWriter star(o);
      star.Number("X", s.X);
      star.Number("Y", s.Y);
      star.Number("Flux", s.Flux);
      star.Number("A", s.A);
      star.Number("B", s.B);
      star.Number("Elongation", s.Elongation);
      star.Number("Diameter", s.Diameter);
      star.Number("Background", s.Background);
      star.Number("WEllip", s.WEllip);
      star.Number("Angle", s.Angle);
      star.Number("Fwhm", s.Fwhm);
      star.Number("ApFlux", s.ApFlux);
      star.Bool("Saturated", s.Saturated);
    });
    if (r.BackgroundMap) {
      std::string& map = w.Key("BackgroundMap");
      ObjectWriter g(map);
      // Each float is widened to double before it is formatted, so the text is the shortest for
      // the double: 0.1f comes out as 0.10000000149011612, not as 0.1.
      g.Array("Values", r.BackgroundMap->Values, [](std::string& o, float v) { o += JsonNumber(v); });
      g.Int("Rows", r.BackgroundMap->Rows);
      g.Int("Cols", r.BackgroundMap->Cols);
    } else {
      w.Key("BackgroundMap") += "null";
    }
    w.Bool("IsLightFrame", r.IsLightFrame());
  }
  return out;
}

}  // namespace Corvane::Bench
