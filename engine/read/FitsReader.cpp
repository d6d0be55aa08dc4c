#include "engine/read/FitsReader.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Error.h"
#include "engine/base/Numbers.h"
#include "engine/read/TileCompressed.h"
#include "engine/read/XisfReader.h"

namespace Brannic::Engine {
namespace {

constexpr std::size_t kMaxReadBuffer = 1 << 20;  // pixel conversion buffer, bytes

// Pixels of an RGB cube read and combined at a time: 64-bit samples of a
// band fill half the read buffer.
constexpr std::int64_t kLuminanceBand = std::int64_t{1} << 16;
static_assert(kLuminanceBand * 8 <= static_cast<std::int64_t>(kMaxReadBuffer));

// A read buffer. It comes from the pixel allocator so that the engine's byte
// counter sees it beside the planes it fills.
using ScratchBytes = std::vector<unsigned char, PixelAllocator<unsigned char>>;

constexpr int kCardsPerBlock = FitsReader::kBlockSize / FitsReader::kCardSize;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// A keyword that must hold a non-negative size.
int AxisKey(const HeaderMap& header, const std::string& key) {
  const int value = FitsReader::IntKey(header, key);
  if (value < 0) ThrowInvalidData("Negative FITS axis length " + key + " = " + std::to_string(value));
  return value;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An extension whose data are an image: an IMAGE extension, or a table that
// stores a tile-compressed image (ZIMAGE = T).
bool IsImageExtension(const std::string* xtension, const std::string* zimage) {
  if (xtension == nullptr) return false;
  if (EqualsIgnoringAsciiCase(*xtension, "IMAGE")) return true;
  return zimage != nullptr && *zimage == "T";
}

// A frame with a zero-length axis holds no pixels: FITS writes tables and
// other non-image data behind such headers (NAXIS1 = 0 of random groups, an
// empty plane of a cube). `axes` are the NAXISn values, n from 1.
void RefuseEmptyAxes(const std::vector<int>& axes) {
  for (std::size_t i = 0; i < axes.size(); ++i) {
    if (axes[i] == 0) ThrowNotSupported("The FITS image is empty (NAXIS" + std::to_string(i + 1) + " = 0)");
  }
}

// NAXIS as an int; 0 when the keyword is missing.
int AxisCount(const HeaderMap& header) {
  if (!header.Contains("NAXIS")) return 0;
  const int n = FitsReader::IntKey(header, "NAXIS");
  if (n < 0) ThrowInvalidData("Negative FITS axis count NAXIS = " + std::to_string(n));
  return n;
}

// w * h * planes, saturated just above the largest frame we read so that a
// header claiming absurd axes cannot overflow the product.
std::int64_t PixelProduct(std::int64_t w, std::int64_t h, std::int64_t planes) {
  constexpr std::int64_t kCap = FitsReader::kMaxPixels + 1;
  std::int64_t count = w;
  for (std::int64_t factor : {h, planes}) {
    if (count == 0 || factor == 0) return 0;
    if (count > kCap / factor) return kCap;
    count *= factor;
  }
  return std::min(count, kCap);
}

template <typename Sample>
Sample LoadBigEndian(const unsigned char* p) {
  if constexpr (sizeof(Sample) == 1) {
    return static_cast<Sample>(p[0]);
  } else if constexpr (sizeof(Sample) == 2) {
    std::uint16_t raw;
    std::memcpy(&raw, p, 2);
    raw = __builtin_bswap16(raw);
    Sample value;
    std::memcpy(&value, &raw, 2);
    return value;
  } else if constexpr (sizeof(Sample) == 4) {
    std::uint32_t raw;
    std::memcpy(&raw, p, 4);
    raw = __builtin_bswap32(raw);
    Sample value;
    std::memcpy(&value, &raw, 4);
    return value;
  } else {
    std::uint64_t raw;
    std::memcpy(&raw, p, 8);
    raw = __builtin_bswap64(raw);
    Sample value;
    std::memcpy(&value, &raw, 8);
    return value;
  }
}

// Physical value = bscale * stored + bzero, in double, stored as float32.
template <typename Sample>
void ConvertSamples(const unsigned char* source, float* destination, std::size_t count, double bzero,
                    double bscale) {
  for (std::size_t i = 0; i < count; ++i) {
    const double stored = static_cast<double>(LoadBigEndian<Sample>(source + i * sizeof(Sample)));
    destination[i] = static_cast<float>(bscale * stored + bzero);
  }
}

#if defined(__x86_64__)
// The same loop built for AVX2, where the compiler swaps the bytes and
// converts eight samples at a time: the same operations on each sample, so
// the same floats, at about a third of the plain loop's time.
template <typename Sample>
__attribute__((target("avx2"))) void ConvertSamplesAvx2(const unsigned char* source, float* destination,
                                                        std::size_t count, double bzero, double bscale) {
  for (std::size_t i = 0; i < count; ++i) {
    const double stored = static_cast<double>(LoadBigEndian<Sample>(source + i * sizeof(Sample)));
    destination[i] = static_cast<float>(bscale * stored + bzero);
  }
}
#endif

using Converter = void (*)(const unsigned char*, float*, std::size_t, double, double);

template <typename Sample>
Converter ConverterOf() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return &ConvertSamplesAvx2<Sample>;
#endif
  return &ConvertSamples<Sample>;
}

Converter ConverterFor(int bitpix) {
  switch (bitpix) {
    case 8: return ConverterOf<std::uint8_t>();
    case 16: return ConverterOf<std::int16_t>();
    case 32: return ConverterOf<std::int32_t>();
    case -32: return ConverterOf<float>();
    case -64: return ConverterOf<double>();
    default: return nullptr;
  }
}

// The converter and the bytes of a sample for reading `count` samples from
// the stream's position; fails for a frame too large, a BITPIX without a
// converter, or fewer bytes left than the samples need (so nothing is
// allocated for samples the file cannot hold).
std::pair<Converter, std::int64_t> CheckedSamples(const FileStream& stream, int bitpix, std::int64_t count) {
  if (count > FitsReader::kMaxPixels) ThrowNotSupported("Frame too large");
  const Converter convert = ConverterFor(bitpix);
  if (convert == nullptr) ThrowNotSupported("BITPIX " + std::to_string(bitpix));
  const std::int64_t sampleBytes = (bitpix < 0 ? -bitpix : bitpix) / 8;
  if (count > 0 && count * sampleBytes > stream.Length() - stream.Position()) ThrowInvalidData("Truncated FITS data");
  return {convert, sampleBytes};
}

// Width and height of the image from its (rewritten) header, before any
// Bayer halving.
struct Geometry {
  int Axes = 0;
  int Width = 0;
  int Height = 0;
};

Geometry HeaderGeometry(const HeaderMap& header) {
  Geometry g;
  g.Axes = AxisCount(header);
  g.Width = g.Axes >= 1 ? AxisKey(header, "NAXIS1") : 0;
  g.Height = g.Axes >= 2 ? AxisKey(header, "NAXIS2") : 0;
  return g;
}

struct ImageHeader {
  FitsReader::HeaderUnit Unit;
  std::optional<TileCompressed::CompressedTable> Table;  // set for a tile-compressed image
};

// Opens the image's header. A tile-compressed image's header is rewritten here
// to describe the image rather than its table, so that every path-taking
// operation sees the same geometry.
ImageHeader OpenImageHeader(FileStream& stream) {
  ImageHeader header{FitsReader::ReadImageHeader(stream), std::nullopt};
  if (FitsReader::IsTileCompressed(*header.Unit.Header))
    header.Table = TileCompressed::DescribeImageFromZKeys(*header.Unit.Header);
  return header;
}

}  // namespace

bool FitsReader::IsXisfPath(std::string_view path) { return EndsWithIgnoreCase(path, ".xisf"); }

bool FitsReader::IsTileCompressed(const HeaderMap& header) {
  const std::string* value = header.Find("ZIMAGE");
  return value != nullptr && *value == "T";
}

bool FitsReader::IsBayer(const HeaderMap& header) {
  return header.Contains("BAYERPAT") || header.Contains("COLORTYP");
}

bool FitsReader::IsBayerMosaic(const HeaderMap& header) {
  if (!IsBayer(header)) return false;
  const std::string* naxis = header.Find("NAXIS");
  if (naxis == nullptr) return false;
  const auto axes = ParseInt32(*naxis);
  if (axes == 2) return true;
  if (axes != 3) return false;
  const std::string* planes = header.Find("NAXIS3");
  return planes != nullptr && ParseInt32(*planes) == 1;
}

bool FitsReader::IsRgbCube(const HeaderMap& header) {
  const std::string* naxis = header.Find("NAXIS");
  const std::string* planes = header.Find("NAXIS3");
  if (naxis == nullptr || planes == nullptr) return false;
  const auto axes = ParseInt32(*naxis);
  return axes && *axes >= 3 && ParseInt32(*planes) == 3;
}

int FitsReader::AnalysisBin(const FitsImage& image) { return IsBayerMosaic(*image.Header) ? 2 : 1; }

std::string FitsReader::CleanValue(std::string_view field) {
  std::string_view text = Trim(field);
  if (!text.empty() && text.front() == '\'') {
    text.remove_prefix(1);
    const auto close = text.find('\'');
    if (close != std::string_view::npos) text = text.substr(0, close);
  } else {
    const auto slash = text.find('/');
    if (slash != std::string_view::npos) text = text.substr(0, slash);
  }
  return std::string(Trim(text));
}

int FitsReader::IntKey(const HeaderMap& header, std::string_view key) {
  const std::string* value = header.Find(key);
  if (value == nullptr) throw Error(ErrorKind::KeyNotFound, "The FITS keyword " + std::string(key) + " is missing");
  std::int32_t result = 0;
  switch (ParseInt32(*value, result)) {
    case IntParse::Ok: return result;
    case IntParse::Overflow:
      throw Error(ErrorKind::Overflow, "The FITS keyword " + std::string(key) + " is out of range: " + *value);
    case IntParse::Format: break;
  }
  throw Error(ErrorKind::Format, "The FITS keyword " + std::string(key) + " is not an integer: " + *value);
}

FitsReader::HeaderUnit FitsReader::ReadHeader(FileStream& stream) {
  auto header = std::make_shared<HeaderMap>();
  char block[kBlockSize];
  for (;;) {
    if (stream.ReadFully(block, kBlockSize) != static_cast<std::size_t>(kBlockSize))
      ThrowInvalidData("Truncated FITS header");
    for (int card = 0; card < kCardsPerBlock; ++card) {
      char* c = block + card * kCardSize;
      // Header text is 7-bit ASCII; anything else reads as "?".
      for (int i = 0; i < kCardSize; ++i)
        if (static_cast<unsigned char>(c[i]) > 0x7F) c[i] = '?';
      // The keyword is trimmed of spaces only: columns 1-8 pad it with spaces.
      const std::string_view keyword = TrimSpaces(std::string_view(c, 8));
      if (keyword.empty()) continue;
      if (keyword == "END") return HeaderUnit{std::move(header), stream.Position()};
      if (c[8] != '=') continue;  // COMMENT, HISTORY, CONTINUE and other cards without a value
      header->Set(keyword, CleanValue(std::string_view(c + 10, kCardSize - 10)));
    }
  }
}

FitsReader::HeaderUnit FitsReader::ReadImageHeader(FileStream& stream) {
  HeaderUnit primary = ReadHeader(stream);
  // Random groups (interferometry data) are marked by GROUPS = T and
  // NAXIS1 = 0, their groups described by further axes; read as an image
  // they would be the groups' bytes.
  const std::string* groups = primary.Header->Find("GROUPS");
  const std::string* firstAxis = primary.Header->Find("NAXIS1");
  if (groups != nullptr && *groups == "T" && firstAxis != nullptr && ParseInt32(*firstAxis) == 0)
    ThrowNotSupported("The FITS file holds random groups, not an image");
  const std::string* naxis = primary.Header->Find("NAXIS");
  const std::string* extend = primary.Header->Find("EXTEND");
  if (naxis == nullptr || *naxis != "0" || extend == nullptr || *extend != "T") return primary;

  // The primary unit holds no image: the image is the first extension, and
  // its keywords override the primary ones. A table there (a catalogue, say)
  // holds no image, unless it is one stored tile-compressed.
  HeaderUnit extension = ReadHeader(stream);
  const std::string* xtension = extension.Header->Find("XTENSION");
  if (!IsImageExtension(xtension, extension.Header->Find("ZIMAGE")))
    ThrowNotSupported("The FITS extension holds no image (XTENSION = " +
                      (xtension != nullptr ? "'" + *xtension + "'" : std::string("missing")) + ")");
  auto merged = std::make_shared<HeaderMap>(*primary.Header);
  for (const auto& [key, value] : *extension.Header) merged->Set(key, value);
  return HeaderUnit{std::move(merged), extension.DataPosition};
}

PixelBuffer FitsReader::ReadPixels(FileStream& stream, int bitpix, std::int64_t count, double bzero,
                                          double bscale) {
  // Plain names, not a structured binding: the lambdas below capture them.
  const std::pair<Converter, std::int64_t> checked = CheckedSamples(stream, bitpix, count);
  const Converter convert = checked.first;
  const std::int64_t sampleBytes = checked.second;
  if (count <= 0) return {};

  // The data in chunks, each read and converted by whichever thread takes it:
  // reading is a frame's one long serial step otherwise, and with several
  // frames in flight it would hold a worker while the pool waits.
  PixelBuffer pixels(static_cast<std::size_t>(count));
  const std::int64_t start = stream.Position();
  const std::int64_t totalBytes = count * sampleBytes;
  const auto chunkBytes = static_cast<std::int64_t>(kMaxReadBuffer);  // a multiple of every sample size
  const auto chunks = static_cast<std::size_t>((totalBytes + chunkBytes - 1) / chunkBytes);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    // Held only while this range is read: a thread that helps with several
    // frames' reads in turn holds one buffer, not one a frame.
    ScratchBytes buffer;
    for (std::size_t chunk = r.begin(); chunk != r.end(); ++chunk) {
      const std::int64_t offset = static_cast<std::int64_t>(chunk) * chunkBytes;
      const auto want = static_cast<std::size_t>(std::min(chunkBytes, totalBytes - offset));
      if (buffer.size() < want) buffer.resize(want);
      if (stream.ReadAt(buffer.data(), want, start + offset) != want) ThrowInvalidData("Truncated FITS data");
      convert(buffer.data(), pixels.data() + offset / sampleBytes, want / static_cast<std::size_t>(sampleBytes), bzero,
              bscale);
    }
  });
  stream.Seek(start + totalBytes);
  return pixels;
}

PixelBuffer FitsReader::ReadLuminance(FileStream& stream, int bitpix, std::int64_t count, double bzero,
                                      double bscale) {
  // Plain names, not a structured binding: the lambdas below capture them.
  const std::pair<Converter, std::int64_t> checked = CheckedSamples(stream, bitpix, count);
  const Converter convert = checked.first;
  const std::int64_t sampleBytes = checked.second;
  if (count <= 0) return {};
  const std::int64_t pixels = count / 3;

  // A band of pixels at a time, in each of the three planes: read, converted
  // and combined by whichever thread takes it, so that the planes are never
  // held whole beside the luminance (the four would take 16 bytes a pixel,
  // twice what the worker plan counts for a frame). Every thread of the pool
  // may hold a band's scratch while the frame is read, so a band is kept
  // small: its read is at most 512 KiB (64-bit samples), and the scratch at
  // most 1.25 MiB a thread with the band's three float planes.
  PixelBuffer luminance(static_cast<std::size_t>(pixels));
  const std::int64_t start = stream.Position();
  const std::int64_t band = kLuminanceBand;
  const auto bands = static_cast<std::size_t>((pixels + band - 1) / band);
  struct Scratch {
    ScratchBytes bytes;
    PixelBuffer planes;
  };
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bands, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    Scratch local;  // held only while this range is read, as in ReadPixels
    for (std::size_t b = r.begin(); b != r.end(); ++b) {
      const std::int64_t first = static_cast<std::int64_t>(b) * band;
      const auto n = static_cast<std::size_t>(std::min(band, pixels - first));
      const auto want = n * static_cast<std::size_t>(sampleBytes);
      if (local.bytes.size() < want) local.bytes.resize(want);
      if (local.planes.size() < 3 * n) local.planes.resize(3 * n);
      for (std::int64_t plane = 0; plane < 3; ++plane) {
        if (stream.ReadAt(local.bytes.data(), want, start + (plane * pixels + first) * sampleBytes) != want)
          ThrowInvalidData("Truncated FITS data");
        convert(local.bytes.data(), local.planes.data() + static_cast<std::size_t>(plane) * n, n, bzero, bscale);
      }
      // Rec. 709 weights, in double.
      const float* red = local.planes.data();
      const float* green = red + n;
      const float* blue = green + n;
      float* out = luminance.data() + first;
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(0.2126 * static_cast<double>(red[i]) + 0.7152 * static_cast<double>(green[i]) +
                                    0.0722 * static_cast<double>(blue[i]));
    }
  });
  stream.Seek(start + count * sampleBytes);
  return luminance;
}

std::int64_t FitsReader::PeekPixelCount(const std::string& path) {
  try {
    if (IsXisfPath(path)) return XisfReader::PeekPixelCount(path);
    FileStream stream(path);
    const ImageHeader opened = OpenImageHeader(stream);
    const HeaderMap& header = *opened.Unit.Header;
    if (!header.Contains("NAXIS")) return 0;
    const Geometry g = HeaderGeometry(header);
    if (g.Axes < 2) return 0;
    if (IsBayerMosaic(header)) return static_cast<std::int64_t>(g.Width / 2) * (g.Height / 2);
    return static_cast<std::int64_t>(g.Width) * g.Height;
  } catch (const std::exception&) {
    return 0;
  }
}

std::int64_t FitsReader::PeekReadBytes(const std::string& path) {
  try {
    if (IsXisfPath(path)) return XisfReader::PeekReadBytes(path);
    FileStream stream(path);
    const ImageHeader opened = OpenImageHeader(stream);
    const HeaderMap& header = *opened.Unit.Header;
    const Geometry g = HeaderGeometry(header);
    if (g.Axes < 1) return 0;
    const std::int64_t w = g.Width;
    const std::int64_t h = g.Axes >= 2 ? g.Height : 1;
    const std::int64_t planes = g.Axes >= 3 ? AxisKey(header, "NAXIS3") : 1;
    constexpr auto kFloat = static_cast<std::int64_t>(sizeof(float));
    const std::int64_t plane = PixelProduct(w, h, 1) * kFloat;
    // An RGB cube read from plain FITS goes through in bands: only its
    // luminance is frame-sized.
    if (planes == 3 && !opened.Table) return plane;
    const std::int64_t data = PixelProduct(w, h, planes) * kFloat;
    std::int64_t peak = data;
    // The table and its heap are held whole while the tiles are decoded.
    if (opened.Table)
      peak = static_cast<std::int64_t>(opened.Table->RowBytes) * opened.Table->Rows + opened.Table->HeapSize + data;
    if (planes >= 2)
      peak = std::max(peak, data + plane);  // the luminance, or the first plane's copy, beside the planes
    else if (IsBayerMosaic(header))
      peak = std::max(peak, data + PixelProduct(w / 2, h / 2, 1) * kFloat);  // the 2 x 2 mean beside the mosaic
    return peak;
  } catch (const std::exception&) {
    return 0;
  }
}

FitsImage FitsReader::ReadHeaderOnly(const std::string& path) {
  if (IsXisfPath(path)) return XisfReader::ReadHeaderOnly(path);
  FileStream stream(path);
  HeaderUnit unit = OpenImageHeader(stream).Unit;
  const Geometry g = HeaderGeometry(*unit.Header);
  // The axes the header-only read does not need are looked at only when
  // they read as numbers; a malformed one fails the full read, as before.
  std::vector<int> axes;
  if (g.Axes >= 1) axes.push_back(g.Width);
  if (g.Axes >= 2) axes.push_back(g.Height);
  for (int i = 3; i <= g.Axes; ++i) {
    // A header holds few cards, so the first missing axis ends the look
    // whatever NAXIS claims.
    const std::string* value = unit.Header->Find("NAXIS" + std::to_string(i));
    if (value == nullptr) break;
    axes.push_back(ParseInt32(*value) == 0 ? 0 : 1);
  }
  RefuseEmptyAxes(axes);
  FitsImage image;
  image.Width = g.Width;
  image.Height = g.Height;
  if (IsBayerMosaic(*unit.Header)) {
    image.Width /= 2;
    image.Height /= 2;
  }
  image.Header = std::move(unit.Header);
  return image;
}

FitsImage FitsReader::Read(const std::string& path) {
  if (IsXisfPath(path)) return XisfReader::Read(path);
  FileStream stream(path);
  ImageHeader opened = OpenImageHeader(stream);
  HeaderUnit& unit = opened.Unit;
  const HeaderMap& header = *unit.Header;

  const int bitpix = IntKey(header, "BITPIX");
  const int n = IntKey(header, "NAXIS");
  if (n < 0) ThrowInvalidData("Negative FITS axis count NAXIS = " + std::to_string(n));
  std::vector<int> axes;
  for (int i = 1; i <= n; ++i) axes.push_back(AxisKey(header, "NAXIS" + std::to_string(i)));
  const double bzero = ParseDouble(header.Find("BZERO") ? *header.Find("BZERO") : "").value_or(0.0);
  const double bscale = ParseDouble(header.Find("BSCALE") ? *header.Find("BSCALE") : "").value_or(1.0);

  if (axes.empty())
    throw Error(ErrorKind::IndexOutOfRange, "The FITS image has no axes (NAXIS = 0)");
  RefuseEmptyAxes(axes);
  const int w = axes[0];
  const int h = n >= 2 ? axes[1] : 1;
  const int planes = n >= 3 ? axes[2] : 1;
  const std::int64_t count = PixelProduct(w, h, planes);

  stream.Seek(unit.DataPosition);
  FitsImage image;
  image.Width = w;
  image.Height = h;
  const std::size_t k = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (planes == 3 && !opened.Table) {
    image.Pixels = ReadLuminance(stream, bitpix, count, bzero, bscale);
    image.Header = std::move(unit.Header);
    return image;
  }
  PixelBuffer data = opened.Table ? TileCompressed::Read(stream, header, *opened.Table, axes, bzero, bscale)
                                  : ReadPixels(stream, bitpix, count, bzero, bscale);

  if (planes == 3) {
    // Luminance of an RGB cube, Rec. 709 weights, in double.
    PixelBuffer luminance(k);
    const float* r = data.data();
    const float* g = r + k;
    const float* b = g + k;
    for (std::size_t i = 0; i < k; ++i)
      luminance[i] = static_cast<float>(0.2126 * static_cast<double>(r[i]) + 0.7152 * static_cast<double>(g[i]) +
                                        0.0722 * static_cast<double>(b[i]));
    image.Pixels = std::move(luminance);
  } else {
    // A single plane is the data itself; of other cubes the first plane counts.
    // An image of no planes holds no pixels, and its plane is never grown to
    // the size the header claims: the measuring stages refuse it.
    if (data.size() > k) {
      data.resize(k);
      data.shrink_to_fit();
    }
    image.Pixels = std::move(data);
  }

  if (planes == 1 && IsBayerMosaic(header)) image.BinMosaic(w, h);
  image.Header = std::move(unit.Header);
  return image;
}

}  // namespace Brannic::Engine
