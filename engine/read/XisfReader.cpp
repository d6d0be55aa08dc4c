#include "engine/read/XisfReader.h"

#include <QString>
#include <QXmlStreamReader>

#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "engine/base/Error.h"
#include "engine/read/FitsReader.h"
#include "engine/base/Numbers.h"

namespace Brannic::Engine {
namespace {

constexpr std::int64_t kMaxBytes = 2147483647;  // largest data block we hold
constexpr std::int64_t kSaturated = std::int64_t{1} << 62;
// Characters that entity references may add to the header, all together.
constexpr std::int64_t kMaxEntityCharacters = 10000000;
constexpr int kPrefixBytes = 16;  // signature, header length, reserved

// XISF properties whose values become FITS keywords (values copied as text).
const std::map<std::string, std::string, std::less<>>& PropertyKeywords() {
  static const std::map<std::string, std::string, std::less<>> map = {
      {"Observation:Time:Start", "DATE-OBS"},
      {"Observation:Object:Name", "OBJECT"},
      {"Instrument:ExposureTime", "EXPTIME"},
      {"Instrument:Filter:Name", "FILTER"},
      {"Instrument:Camera:Name", "INSTRUME"},
      {"Instrument:Camera:Gain", "GAIN"},
      {"Instrument:Camera:XBinning", "XBINNING"},
      {"Instrument:Sensor:Temperature", "CCD-TEMP"},
      {"Instrument:Telescope:Name", "TELESCOP"},
      {"Instrument:Telescope:FocalLength", "FOCALLEN"},
      {"Instrument:Sensor:XPixelSize", "XPIXSZ"},
  };
  return map;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// a + b for counts of 0 .. kSaturated, held at kSaturated (two saturated
// counts would overflow an int64 when added plainly).
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) { return a >= kSaturated - b ? kSaturated : a + b; }

std::int64_t SaturatingMultiply(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > kSaturated / b) return kSaturated;
  return a * b;
}

[[noreturn]] void ThrowFormat(const std::string& message) { throw Error(ErrorKind::Format, message); }

std::int32_t ToInt32(std::string_view text) {
  std::int32_t value = 0;
  switch (ParseInt32(text, value)) {
    case IntParse::Ok: return value;
    case IntParse::Overflow: throw Error(ErrorKind::Overflow, "Value was either too large or too small for an Int32: " + std::string(text));
    case IntParse::Format: break;
  }
  ThrowFormat("The input string '" + std::string(text) + "' was not in a correct format.");
}

std::int64_t ToInt64(std::string_view text) {
  std::int64_t value = 0;
  switch (ParseInt64(text, value)) {
    case IntParse::Ok: return value;
    case IntParse::Overflow: throw Error(ErrorKind::Overflow, "Value was either too large or too small for an Int64: " + std::string(text));
    case IntParse::Format: break;
  }
  ThrowFormat("The input string '" + std::string(text) + "' was not in a correct format.");
}

// A size from the file; negative sizes are damage, not a feature.
std::int64_t ToSize(std::string_view text, const char* what) {
  const std::int64_t value = ToInt64(text);
  if (value < 0) ThrowInvalidData(std::string("Negative XISF ") + what + " " + std::string(Trim(text)));
  return value;
}

// A real number in the invariant culture; group separators are allowed in the
// integral part ("1,000.5").
double ToDouble(std::string_view text) {
  std::string cleaned(text);
  const std::size_t integralEnd = cleaned.find_first_of(".eE");
  std::string integral = cleaned.substr(0, integralEnd);
  integral.erase(std::remove(integral.begin(), integral.end(), ','), integral.end());
  if (integralEnd != std::string::npos) integral += cleaned.substr(integralEnd);
  const auto value = ParseDouble(integral);
  if (!value) ThrowFormat("The input string '" + std::string(text) + "' was not in a correct format.");
  return *value;
}

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

std::string Attribute(const QXmlStreamAttributes& attributes, const char* name, bool& present) {
  present = attributes.hasAttribute(QLatin1String(name));
  return present ? ToUtf8(attributes.value(QLatin1String(name)).toString()) : std::string();
}

std::optional<std::string> OptionalAttribute(const QXmlStreamAttributes& attributes, const char* name) {
  bool present = false;
  std::string value = Attribute(attributes, name, present);
  if (!present) return std::nullopt;
  return value;
}

[[noreturn]] void ThrowXml(const QXmlStreamReader& xml) {
  throw Error(ErrorKind::Xml, ToUtf8(xml.errorString()) + " Line " + std::to_string(xml.lineNumber()) +
                                   ", position " + std::to_string(xml.columnNumber()) + ".");
}

// ---- Entity references ----
//
// The header may declare internal entities in its DTD. The XML reader's own
// limit applies to each reference on its own, so many references to a
// moderately large entity pass it; we add up what every reference in the
// document expands to and refuse the file past kMaxEntityCharacters.
// External entities are never loaded (the XML reader does not resolve them).

class EntityBudget {
 public:
  explicit EntityBudget(const QXmlStreamEntityDeclarations& declarations) {
    for (const auto& d : declarations) {
      Entity entity;
      entity.Value = d.value().toString();
      entity.External = !d.systemId().isEmpty() || !d.publicId().isEmpty();
      m_entities.emplace(d.name().toString(), std::move(entity));
    }
  }

  // Characters that the references in `text` (from `from` on) add.
  std::int64_t Count(const QString& text, qsizetype from) {
    std::int64_t total = 0;
    const qsizetype n = text.size();
    qsizetype i = from;
    auto skipPast = [&](const char* terminator, qsizetype start) {
      const qsizetype at = text.indexOf(QLatin1String(terminator), start);
      return at < 0 ? n : at + static_cast<qsizetype>(std::strlen(terminator));
    };
    while (i < n) {
      const QChar c = text.at(i);
      if (c == u'<') {
        if (text.mid(i, 4) == u"<!--") { i = skipPast("-->", i + 4); continue; }
        if (text.mid(i, 9) == u"<![CDATA[") { i = skipPast("]]>", i + 9); continue; }
        if (text.mid(i, 2) == u"<?") { i = skipPast("?>", i + 2); continue; }
        ++i;
        continue;
      }
      if (c != u'&') { ++i; continue; }
      const qsizetype end = text.indexOf(u';', i + 1);
      if (end < 0) break;
      const QString name = text.mid(i + 1, end - i - 1);
      if (!name.startsWith(u'#')) total = SaturatingAdd(total, Expansion(name, 0));
      i = end + 1;
    }
    return total;
  }

 private:
  struct Entity {
    QString Value;
    bool External = false;
    std::int64_t Length = -1;  // expanded length, once known
    bool Busy = false;         // being expanded (a cycle is refused by the XML reader)
  };

  // Characters `name` expands to, nested references included. Unknown names
  // (the predefined ones, or errors the XML reader reports) count as one.
  std::int64_t Expansion(const QString& name, int depth) {
    auto it = m_entities.find(name);
    if (it == m_entities.end()) return 1;
    Entity& e = it->second;
    if (e.External) return 0;  // never loaded
    if (e.Length >= 0) return e.Length;
    if (e.Busy || depth > 64) return kSaturated;
    e.Busy = true;
    std::int64_t length = 0;
    const QString& v = e.Value;
    for (qsizetype i = 0; i < v.size();) {
      if (v.at(i) == u'&') {
        const qsizetype end = v.indexOf(u';', i + 1);
        if (end > i) {
          const QString inner = v.mid(i + 1, end - i - 1);
          length = SaturatingAdd(length, inner.startsWith(u'#') ? 1 : Expansion(inner, depth + 1));
          i = end + 1;
          continue;
        }
      }
      length = SaturatingAdd(length, 1);
      ++i;
    }
    e.Busy = false;
    e.Length = length;
    return length;
  }

  std::unordered_map<QString, Entity> m_entities;
};

// ---- Encoded data ----

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

[[noreturn]] void ThrowBadBase64() {
  ThrowFormat("The input is not a valid Base-64 string as it contains a non-base 64 character, more than two "
              "padding characters, or an illegal character among the padding characters.");
}

// Standard Base64; white space anywhere is ignored (the text may be wrapped).
XisfReader::ByteBuffer DecodeBase64(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (!IsSpace(c)) compact.push_back(c);
  if (compact.size() % 4 != 0) ThrowBadBase64();
  std::size_t padding = 0;
  while (padding < 2 && padding < compact.size() && compact[compact.size() - 1 - padding] == '=') ++padding;
  XisfReader::ByteBuffer out;
  out.reserve(compact.size() / 4 * 3);
  for (std::size_t i = 0; i < compact.size(); i += 4) {
    const bool last = i + 4 == compact.size();
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = compact[i + j];
      int v = 0;
      if (c == '=' && last && j >= 4 - padding) {
        v = 0;
      } else {
        v = Base64Value(c);
        if (v < 0) ThrowBadBase64();
      }
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    const std::size_t bytes = last ? 3 - padding : 3;
    for (std::size_t j = 0; j < bytes; ++j) out.push_back(static_cast<unsigned char>(group >> (16 - 8 * j)));
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

XisfReader::ByteBuffer DecodeHex(std::string_view text) {
  if (text.size() % 2 != 0) ThrowFormat("The input is not a valid hex string as its length is not a multiple of 2.");
  XisfReader::ByteBuffer out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) ThrowFormat("The input is not a valid hex string as it contains a non-hex character.");
    out[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return out;
}

// ---- Compression ----

bool IsKnownCodec(std::string_view codec) {
  return codec == "zlib" || codec == "lz4" || codec == "lz4hc" || codec == "zstd";
}

[[noreturn]] void ThrowCorrupt(std::string_view codec) {
  if (codec == "zstd") ThrowInvalidData("Corrupt zstd data in XISF file");
  if (codec == "zlib") ThrowEndOfStream();  // the stream ends before the size it claims
  ThrowInvalidData("Corrupt LZ4 data in XISF file");
}

// The most bytes `compressed` bytes of a codec can expand to: deflate reaches
// about 1032:1, an LZ4 block 255:1, a Zstandard RLE block 128 KiB from 4
// bytes. A size beyond that cannot be real, and is refused before the block is
// allocated.
std::int64_t MaxExpansion(std::string_view codec, std::int64_t compressed) {
  const std::int64_t ratio = codec == "zlib" ? 1032 : codec == "zstd" ? 32768 : 256;
  return SaturatingMultiply(compressed, ratio) + 1024;
}

// ---- Samples ----

template <typename T>
T LoadSample(const unsigned char* p, bool bigEndian) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, p, sizeof(T));
  if (bigEndian) std::reverse(bytes, bytes + sizeof(T));
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <typename T, typename Convert>
void ConvertPlane(const unsigned char* first, std::size_t step, std::size_t count, bool bigEndian, float* out,
                  Convert convert) {
  for (std::size_t i = 0; i < count; ++i) out[i] = convert(LoadSample<T>(first + i * step, bigEndian));
}

}  // namespace

int XisfReader::ImageInfo::SampleBytes() const {
  if (SampleFormat == "UInt8") return 1;
  if (SampleFormat == "UInt16") return 2;
  if (SampleFormat == "UInt32" || SampleFormat == "Float32") return 4;
  if (SampleFormat == "UInt64" || SampleFormat == "Float64") return 8;
  ThrowNotSupported("XISF sample format " + SampleFormat);
}

std::string XisfReader::Unquote(std::string_view text) {
  std::string_view t = Trim(text);
  if (t.size() > 1 && t.front() == '\'' && t.back() == '\'') {
    t = t.substr(1, t.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
      out.push_back(t[i]);
      if (t[i] == '\'' && i + 1 < t.size() && t[i + 1] == '\'') ++i;
    }
    return std::string(Trim(out));
  }
  return std::string(t);
}

XisfReader::ImageInfo XisfReader::ReadHeader(FileStream& stream) {
  // 1. Signature and header length.
  unsigned char prefix[kPrefixBytes];
  if (stream.ReadFully(prefix, kPrefixBytes) != kPrefixBytes) ThrowEndOfStream();
  if (std::memcmp(prefix, "XISF0100", 8) != 0) ThrowInvalidData("Not an XISF 1.0 file");
  std::int32_t length = 0;
  {
    std::uint32_t raw = 0;
    for (int i = 3; i >= 0; --i) raw = (raw << 8) | prefix[8 + i];
    length = static_cast<std::int32_t>(raw);
  }
  if (length < 0) ThrowInvalidData("Negative XISF header length " + std::to_string(length));
  if (length > stream.Length() - stream.Position()) ThrowEndOfStream();

  // 2. The XML text, without NUL padding at either end.
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (stream.ReadFully(bytes.data(), bytes.size()) != bytes.size()) ThrowEndOfStream();
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  bytes.clear();
  bytes.shrink_to_fit();
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin) == QChar(u'\0')) ++begin;
  while (end > begin && text.at(end - 1) == QChar(u'\0')) --end;
  text = text.mid(begin, end - begin);

  // 3-4. Walk the document once. The image is the first direct child of the
  // root named "Image"; properties of the image and of the root are collected
  // in document order and applied image first, root second.
  QXmlStreamReader xml(text);
  xml.setNamespaceProcessing(true);
  // Our own budget below bounds the total; the reader's per-reference limit
  // only has to let a single legitimate entity through.
  xml.setEntityExpansionLimit(static_cast<int>(kMaxEntityCharacters));

  std::optional<QXmlStreamAttributes> image;
  std::vector<std::pair<std::string, std::string>> imageProperties, rootProperties;
  std::vector<std::pair<std::string, std::string>> keywords;  // name (trimmed), raw value
  std::optional<std::string> cfaPattern;
  std::string directText;
  std::optional<std::string> dataText;
  std::optional<std::string> dataEncoding;
  bool root = false;

  auto readProperty = [&](std::vector<std::pair<std::string, std::string>>& into) {
    const QXmlStreamAttributes a = xml.attributes();
    bool hasId = false;
    bool hasValue = false;
    const std::string id = Attribute(a, "id", hasId);
    std::string value = Attribute(a, "value", hasValue);
    if (hasValue) {
      xml.skipCurrentElement();
    } else {
      value = ToUtf8(xml.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    if (hasId) into.emplace_back(id, std::move(value));
  };

  auto readImage = [&] {
    image = xml.attributes();
    bool dataSeen = false;
    bool cfaSeen = false;
    while (!xml.atEnd()) {
      const auto token = xml.readNext();
      if (token == QXmlStreamReader::EndElement) return;
      if (token == QXmlStreamReader::Characters) {
        if (!xml.isWhitespace() || xml.isCDATA()) directText += ToUtf8(xml.text().toString());
        continue;
      }
      if (token != QXmlStreamReader::StartElement) continue;
      const QStringView name = xml.name();
      if (name == u"Property") {
        readProperty(imageProperties);
      } else if (name == u"FITSKeyword") {
        const QXmlStreamAttributes a = xml.attributes();
        bool hasName = false;
        bool hasValue = false;
        const std::string keyword(Trim(Attribute(a, "name", hasName)));
        const std::string value = Attribute(a, "value", hasValue);
        keywords.emplace_back(keyword, value);
        xml.skipCurrentElement();
      } else if (name == u"Data" && !dataSeen) {
        dataSeen = true;
        dataEncoding = OptionalAttribute(xml.attributes(), "encoding");
        dataText = ToUtf8(xml.readElementText(QXmlStreamReader::IncludeChildElements));
      } else if (name == u"ColorFilterArray" && !cfaSeen) {
        cfaSeen = true;
        cfaPattern = OptionalAttribute(xml.attributes(), "pattern");
        xml.skipCurrentElement();
      } else {
        xml.skipCurrentElement();
      }
    }
  };

  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::DTD) {
      EntityBudget budget(xml.entityDeclarations());
      if (budget.Count(text, static_cast<qsizetype>(xml.characterOffset())) > kMaxEntityCharacters)
        ThrowInvalidData("XISF header expands entities past " + std::to_string(kMaxEntityCharacters) +
                         " characters");
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    if (!root) {
      root = true;
      // Direct children of the root.
      while (!xml.atEnd()) {
        const auto child = xml.readNext();
        if (child == QXmlStreamReader::EndElement) break;
        if (child != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"Image" && !image) {
          readImage();
        } else if (xml.name() == u"Property") {
          readProperty(rootProperties);
        } else {
          xml.skipCurrentElement();
        }
      }
    }
  }
  if (xml.hasError()) {
    if (!root && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
      ThrowInvalidData("XISF header without a root element");
    ThrowXml(xml);
  }
  if (!root) ThrowInvalidData("XISF header without a root element");
  if (!image) ThrowInvalidData("XISF file without an image");

  // 5. Geometry.
  ImageInfo info;
  const QXmlStreamAttributes& a = *image;
  bool present = false;
  const std::string geometry = Attribute(a, "geometry", present);
  if (!present) ThrowInvalidData("XISF image without a geometry");
  const auto parts = Split(geometry, ':');
  if (parts.size() != 3)
    ThrowNotSupported("XISF image of " + std::to_string(parts.size() - 1) + " dimensions");
  info.Width = ToInt32(parts[0]);
  info.Height = ToInt32(parts[1]);
  info.Channels = ToInt32(parts[2]);
  if (info.Width < 0 || info.Height < 0 || info.Channels < 0)
    ThrowInvalidData("Negative XISF image geometry " + geometry);

  // 6. Sample format (checked at once), byte order and storage.
  info.SampleFormat = Attribute(a, "sampleFormat", present);
  const int sampleBytes = info.SampleBytes();
  info.BigEndian = Attribute(a, "byteOrder", present) == "big";
  info.Interleaved = Attribute(a, "pixelStorage", present) == "Normal";

  // 7-8. Where the data lie.
  info.DataLocation = Attribute(a, "location", present);
  if (!present) ThrowInvalidData("XISF image without a location");
  info.Compression = OptionalAttribute(a, "compression");
  info.SubBlocks = OptionalAttribute(a, "subblocks");
  if (info.DataLocation.rfind("inline", 0) == 0) {
    info.InlineData = directText;
    const std::size_t colon = info.DataLocation.find(':');
    info.InlineEncoding = colon == std::string::npos ? "base64" : info.DataLocation.substr(colon + 1);
  } else if (info.DataLocation == "embedded") {
    info.InlineData = dataText;
    // The Data element names its encoding; base64 when it does not.
    info.InlineEncoding = dataEncoding.value_or("base64");
  }

  // 9. Bounds of floating-point samples.
  const std::string bounds = Attribute(a, "bounds", present);
  if (present) {
    const auto limits = Split(bounds, ':');
    if (limits.size() == 2) {
      info.LowerBound = ToDouble(limits[0]);
      info.UpperBound = ToDouble(limits[1]);
    }
  }

  // 10. Properties: the image's, then the root's (which win).
  HeaderMap& header = *info.Header;
  for (const auto* list : {&imageProperties, &rootProperties}) {
    for (const auto& [id, value] : *list) {
      const auto it = PropertyKeywords().find(id);
      if (it != PropertyKeywords().end() && !value.empty()) header.Set(it->second, Trim(value));
    }
  }
  // 11. FITS keywords, which win over properties.
  for (const auto& [name, value] : keywords) {
    if (name.empty() || name == "COMMENT" || name == "HISTORY") continue;
    header.Set(name, Unquote(value));
  }
  // 12. A colour filter array names the Bayer pattern unless a keyword did.
  if (cfaPattern && !header.Contains("BAYERPAT") &&
      QString::fromStdString(*cfaPattern).size() == 4)  // four characters, not bytes
    header.Set("BAYERPAT", *cfaPattern);

  // 13. The image keywords always describe the samples as read.
  header.Set("NAXIS", info.Channels > 1 ? "3" : "2");
  header.Set("NAXIS1", std::to_string(info.Width));
  header.Set("NAXIS2", std::to_string(info.Height));
  if (info.Channels > 1)
    header.Set("NAXIS3", std::to_string(info.Channels));
  else
    header.Remove("NAXIS3");
  header.Set("BITPIX", info.SampleFormat == "Float32"   ? std::string("-32")
                       : info.SampleFormat == "Float64" ? std::string("-64")
                                                        : std::to_string(8 * sampleBytes));
  header.Remove("BZERO");
  header.Remove("BSCALE");

  // 14. The same Bayer test as every FITS read: one channel (NAXIS 2) with a
  // colour filter array.
  info.IsBayer = FitsReader::IsBayerMosaic(header);
  return info;
}

void XisfReader::Decompress(std::string_view codec, std::span<const unsigned char> compressed,
                            std::span<unsigned char> target) {
  if (codec == "zlib") {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) ThrowInvalidData("Corrupt zlib data in XISF file");
    zs.next_in = const_cast<Bytef*>(compressed.data());
    zs.avail_in = static_cast<uInt>(compressed.size());
    zs.next_out = target.data();
    zs.avail_out = static_cast<uInt>(target.size());
    int status = Z_OK;
    while (zs.avail_out > 0) {
      status = inflate(&zs, Z_NO_FLUSH);
      if (status == Z_STREAM_END || status == Z_BUF_ERROR) break;
      if (status != Z_OK) break;
    }
    const bool filled = zs.avail_out == 0;
    inflateEnd(&zs);
    if (filled) return;  // bytes after the block are ignored
    if (status == Z_STREAM_END || status == Z_BUF_ERROR) ThrowEndOfStream();
    ThrowInvalidData("Corrupt zlib data in XISF file");
  }
  if (codec == "lz4" || codec == "lz4hc") {
    char dummy = 0;
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed.data()),
                                      target.empty() ? &dummy : reinterpret_cast<char*>(target.data()),
                                      static_cast<int>(compressed.size()), static_cast<int>(target.size()));
    if (n < 0 || static_cast<std::size_t>(n) != target.size()) ThrowInvalidData("Corrupt LZ4 data in XISF file");
    return;
  }
  if (codec == "zstd") {
    unsigned char dummy = 0;
    const std::size_t n = ZSTD_decompress(target.empty() ? &dummy : target.data(), target.size(),
                                          compressed.data(), compressed.size());
    if (ZSTD_isError(n) != 0 || n != target.size()) ThrowInvalidData("Corrupt zstd data in XISF file");
    return;
  }
  ThrowNotSupported("XISF compression " + std::string(codec));
}

XisfReader::ByteBuffer XisfReader::Unshuffle(std::span<const unsigned char> block, int itemSize) {
  ByteBuffer out(block.size());
  const std::size_t s = static_cast<std::size_t>(std::max(itemSize, 1));
  const std::size_t n = block.size() / s;
  // Shuffled, all first bytes of the items come first, then all second bytes...
  for (std::size_t j = 0; j < s; ++j) {
    const unsigned char* from = block.data() + j * n;
    for (std::size_t k = 0; k < n; ++k) out[j + s * k] = from[k];
  }
  std::copy(block.begin() + static_cast<std::ptrdiff_t>(n * s), block.end(),
            out.begin() + static_cast<std::ptrdiff_t>(n * s));
  return out;
}

XisfReader::ByteBuffer XisfReader::ReadBlock(FileStream& stream, const ImageInfo& info) {
  // 1. What the geometry needs.
  const int sampleBytes = info.SampleBytes();
  const std::int64_t pixels = SaturatingMultiply(info.Width, info.Height);
  const std::int64_t expected = SaturatingMultiply(SaturatingMultiply(pixels, info.Channels), sampleBytes);
  if (expected > kMaxBytes || pixels > FitsReader::kMaxPixels) ThrowNotSupported("Frame too large");

  // 2-3. The stored bytes: encoded in the header, or an attachment.
  ByteBuffer data;
  if (info.InlineData) {
    const std::string_view encoded = Trim(*info.InlineData);
    if (info.InlineEncoding == "base64")
      data = DecodeBase64(encoded);
    else if (info.InlineEncoding == "hex")
      data = DecodeHex(encoded);
    else
      ThrowNotSupported("XISF inline encoding " + info.InlineEncoding);
  } else {
    const auto parts = Split(info.DataLocation, ':');
    if (parts.size() != 3 || parts[0] != "attachment") ThrowNotSupported("XISF data location " + info.DataLocation);
    const std::int64_t position = ToSize(parts[1], "attachment position");
    const std::int64_t size = ToSize(parts[2], "attachment size");
    if (size > kMaxBytes) ThrowNotSupported("Frame too large");
    if (position > stream.Length() || size > stream.Length() - position) ThrowEndOfStream();
    stream.Seek(position);
    data.resize(static_cast<std::size_t>(size));
    if (stream.ReadFully(data.data(), data.size()) != data.size()) ThrowEndOfStream();
  }

  // 4. Stored as is: at least the samples must be there.
  if (!info.Compression) {
    if (static_cast<std::int64_t>(data.size()) < expected) ThrowInvalidData("Truncated XISF data");
    return data;
  }

  // 5. codec[+sh]:uncompressed-size[:item-size]
  const auto parts = Split(*info.Compression, ':');
  std::string_view codec = parts[0];
  const bool shuffled = codec.size() >= 3 && codec.substr(codec.size() - 3) == "+sh";
  if (shuffled) codec.remove_suffix(3);
  if (parts.size() < 2) throw Error(ErrorKind::IndexOutOfRange, "XISF compression without a data size");
  const std::int64_t total = ToSize(parts[1], "uncompressed size");
  if (total > kMaxBytes) ThrowNotSupported("Frame too large");
  const int itemSize = parts.size() > 2 ? ToInt32(parts[2]) : sampleBytes;
  if (!IsKnownCodec(codec)) ThrowNotSupported("XISF compression " + std::string(codec));

  // 6. Sub-blocks, each decompressed right after the one before.
  std::vector<std::pair<std::int64_t, std::int64_t>> blocks;  // compressed, uncompressed
  if (info.SubBlocks && !info.SubBlocks->empty()) {
    for (std::string_view entry : Split(*info.SubBlocks, ':')) {
      const auto sizes = Split(entry, ',');
      if (sizes.size() < 2) throw Error(ErrorKind::IndexOutOfRange, "XISF sub-block without two sizes: " + std::string(entry));
      blocks.emplace_back(ToSize(sizes[0], "sub-block size"), ToSize(sizes[1], "sub-block size"));
    }
  } else {
    blocks.emplace_back(static_cast<std::int64_t>(data.size()), total);
  }
  if (total > MaxExpansion(codec, static_cast<std::int64_t>(data.size()))) ThrowCorrupt(codec);

  ByteBuffer block(static_cast<std::size_t>(total));
  std::int64_t in = 0;
  std::int64_t out = 0;
  for (const auto& [compressedSize, uncompressedSize] : blocks) {
    if (compressedSize > static_cast<std::int64_t>(data.size()) - in || uncompressedSize > total - out)
      throw Error(ErrorKind::ArgumentOutOfRange, "An XISF sub-block reaches past its data");
    if (uncompressedSize > MaxExpansion(codec, compressedSize)) ThrowCorrupt(codec);
    Decompress(codec, {data.data() + in, static_cast<std::size_t>(compressedSize)},
               {block.data() + out, static_cast<std::size_t>(uncompressedSize)});
    in += compressedSize;
    out += uncompressedSize;
  }
  // 7. The sub-blocks must fill the block exactly.
  if (out != total) ThrowInvalidData("XISF sub-blocks do not add up to the data size");

  // 8. Undo byte shuffling.
  if (shuffled && itemSize > 1) return Unshuffle(block, itemSize);
  return block;
}

namespace {

// Where a channel's samples lie in the block: the pixel count, the bytes of
// a sample, the offset of the channel's first sample and the step between
// samples.
struct ChannelLayout {
  std::size_t Count;
  std::size_t SampleBytes;
  std::size_t First;
  std::size_t Step;
};

ChannelLayout LayoutOf(const XisfReader::ImageInfo& info, int channel) {
  const auto sb = static_cast<std::size_t>(info.SampleBytes());
  const std::size_t count = static_cast<std::size_t>(info.Width) * static_cast<std::size_t>(info.Height);
  const auto channels = static_cast<std::size_t>(info.Channels);
  const auto c = static_cast<std::size_t>(channel);
  return {count, sb, info.Interleaved ? c * sb : c * count * sb, info.Interleaved ? channels * sb : sb};
}

// Fails unless every sample of the channel lies in the block: an interleaved
// image of no channels would otherwise read its first sample for every pixel.
void CheckChannel(std::span<const unsigned char> block, const XisfReader::ImageInfo& info, int channel) {
  const ChannelLayout at = LayoutOf(info, channel);
  if (at.Count > 0 && (channel < 0 || channel >= std::max(info.Channels, 1) || at.Count * at.SampleBytes > block.size() ||
                       at.First + (at.Count - 1) * at.Step + at.SampleBytes > block.size()))
    throw Error(ErrorKind::IndexOutOfRange, "The XISF samples reach past the end of the data block");
}

// Pixels `from` .. `from + n - 1` of a channel that CheckChannel passed, as
// floats in `out`.
void ConvertChannel(std::span<const unsigned char> block, const XisfReader::ImageInfo& info, int channel,
                    std::size_t from, std::size_t n, float* out) {
  const ChannelLayout at = LayoutOf(info, channel);
  const std::size_t step = at.Step;
  const unsigned char* p = block.data() + at.First + from * step;
  const bool big = info.BigEndian;
  const std::string& format = info.SampleFormat;
  if (format == "UInt8") {
    ConvertPlane<std::uint8_t>(p, step, n, big, out, [](std::uint8_t v) { return static_cast<float>(v); });
  } else if (format == "UInt16") {
    ConvertPlane<std::uint16_t>(p, step, n, big, out, [](std::uint16_t v) { return static_cast<float>(v); });
  } else if (format == "UInt32") {
    ConvertPlane<std::uint32_t>(p, step, n, big, out, [](std::uint32_t v) { return static_cast<float>(v); });
  } else if (format == "UInt64") {
    ConvertPlane<std::uint64_t>(p, step, n, big, out, [](std::uint64_t v) { return static_cast<float>(v); });
  } else {
    // Floating-point samples are mapped from their bounds onto 0..65535.
    const double lower = info.LowerBound;
    const double k = info.LowerBound < info.UpperBound ? 65535.0 / (info.UpperBound - info.LowerBound) : 1.0;
    auto scale = [lower, k](double v) { return static_cast<float>((v - lower) * k); };
    if (format == "Float32")
      ConvertPlane<float>(p, step, n, big, out, [&](float v) { return scale(static_cast<double>(v)); });
    else
      ConvertPlane<double>(p, step, n, big, out, [&](double v) { return scale(v); });
  }
}

// Pixels converted at a time for the luminance of a colour image.
constexpr std::size_t kLuminanceBand = std::size_t{1} << 16;

}  // namespace

PixelBuffer XisfReader::Plane(std::span<const unsigned char> block, const ImageInfo& info, int channel) {
  CheckChannel(block, info, channel);
  const std::size_t count = static_cast<std::size_t>(info.Width) * static_cast<std::size_t>(info.Height);
  PixelBuffer plane(count);
  if (count > 0) ConvertChannel(block, info, channel, 0, count, plane.data());
  return plane;
}

std::int64_t XisfReader::PeekReadBytes(const std::string& path) {
  try {
    FileStream stream(path);
    const ImageInfo info = ReadHeader(stream);
    const std::int64_t pixels = SaturatingMultiply(info.Width, info.Height);
    const std::int64_t samples = SaturatingMultiply(pixels, info.Channels);
    // The stored bytes: an attachment's size, or what the inline text decodes to.
    std::int64_t stored = SaturatingMultiply(samples, info.SampleBytes());
    if (info.InlineData) {
      const auto text = static_cast<std::int64_t>(Trim(*info.InlineData).size());
      stored = info.InlineEncoding == "hex" ? text / 2 : text / 4 * 3;
    } else {
      const auto parts = Split(info.DataLocation, ':');
      if (parts.size() == 3) stored = ToSize(parts[2], "attachment size");
    }
    // While read: the stored bytes, the block they decompress to and its
    // un-shuffled copy; then the block and the analysis plane (a colour
    // image's luminance, a mosaic's plane and its 2 x 2 mean).
    std::int64_t block = stored;
    std::int64_t peak = stored;
    if (info.Compression) {
      const auto parts = Split(*info.Compression, ':');
      if (parts.size() < 2) return 0;
      std::string_view codec = parts[0];
      const bool shuffled = codec.size() >= 3 && codec.substr(codec.size() - 3) == "+sh";
      const int itemSize = parts.size() > 2 ? ToInt32(parts[2]) : info.SampleBytes();
      block = ToSize(parts[1], "uncompressed size");
      peak = stored + block + (shuffled && itemSize > 1 ? block : 0);
    }
    constexpr auto kFloat = static_cast<std::int64_t>(sizeof(float));
    std::int64_t planes = SaturatingMultiply(pixels, kFloat);
    if (info.IsBayer) planes += static_cast<std::int64_t>(info.Width / 2) * (info.Height / 2) * kFloat;
    return std::max(peak, block + planes);
  } catch (const std::exception&) {
    return 0;
  }
}

FitsImage XisfReader::ReadHeaderOnly(const std::string& path) {
  FileStream stream(path);
  ImageInfo info = ReadHeader(stream);
  FitsImage image;
  image.Width = info.IsBayer ? info.Width / 2 : info.Width;
  image.Height = info.IsBayer ? info.Height / 2 : info.Height;
  image.Header = std::move(info.Header);
  return image;
}

std::int64_t XisfReader::PeekPixelCount(const std::string& path) {
  try {
    FileStream stream(path);
    const ImageInfo info = ReadHeader(stream);
    if (info.IsBayer) return static_cast<std::int64_t>(info.Width / 2) * (info.Height / 2);
    return static_cast<std::int64_t>(info.Width) * info.Height;
  } catch (const std::exception&) {
    return 0;
  }
}

FitsImage XisfReader::Read(const std::string& path) {
  FileStream stream(path);
  ImageInfo info = ReadHeader(stream);
  const ByteBuffer block = ReadBlock(stream, info);

  FitsImage image;
  image.Width = info.Width;
  image.Height = info.Height;
  if (info.Channels == 3) {
    // Luminance of red, green and blue, Rec. 709 weights, in double; a band
    // of pixels at a time, so that the three planes are never held whole
    // beside it.
    for (int c = 0; c < 3; ++c) CheckChannel(block, info, c);
    const std::size_t count = static_cast<std::size_t>(info.Width) * static_cast<std::size_t>(info.Height);
    PixelBuffer luminance(count);
    PixelBuffer band(3 * std::min(count, kLuminanceBand));  // counted with the planes
    for (std::size_t from = 0; from < count; from += kLuminanceBand) {
      const std::size_t n = std::min(kLuminanceBand, count - from);
      float* r = band.data();
      float* g = r + n;
      float* b = g + n;
      ConvertChannel(block, info, 0, from, n, r);
      ConvertChannel(block, info, 1, from, n, g);
      ConvertChannel(block, info, 2, from, n, b);
      float* out = luminance.data() + from;
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(0.2126 * static_cast<double>(r[i]) + 0.7152 * static_cast<double>(g[i]) +
                                    0.0722 * static_cast<double>(b[i]));
    }
    image.Pixels = std::move(luminance);
  } else {
    image.Pixels = Plane(block, info, 0);
  }

  if (info.IsBayer) image.BinMosaic(info.Width, info.Height);
  image.Header = std::move(info.Header);
  return image;
}

}  // namespace Brannic::Engine
