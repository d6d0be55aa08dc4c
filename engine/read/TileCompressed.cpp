// Tile-compressed FITS images: the image is cut into tiles, each tile is
// compressed with RICE_1 and stored as a variable-length array in a binary
// table, whose heap follows the table rows.
//
// Reading, in outline:
//   1. Refuse what we do not decode: other compression types, quantised floats.
//   2. Find the COMPRESSED_DATA column and the Rice parameters.
//   3. Read the whole table and heap in one call.
//   4. Check the tile grid against the table rows.
//   5. Check every tile's descriptor before the image is allocated, so that a
//      damaged file cannot make us allocate what it cannot hold.
//   6. Decode the tiles (in parallel) and place their pixels.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

#include "engine/base/Error.h"
#include "engine/read/FitsReader.h"
#include "engine/read/TileCompressed.h"
#include "engine/base/Numbers.h"

namespace Brannic::Engine {
namespace {

constexpr std::int64_t kMaxBytes = 2147483647;     // largest table and heap we read
constexpr std::int64_t kSaturated = std::int64_t{1} << 50;  // cap for products of header sizes
constexpr int kDefaultBlockSize = 32;

[[noreturn]] void ThrowIndex(const std::string& message) { throw Error(ErrorKind::IndexOutOfRange, message); }

[[noreturn]] void ThrowTileEndsEarly() { ThrowIndex("The compressed tile data ends early"); }

std::int64_t SaturatingMultiply(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > kSaturated / b) return kSaturated;
  return std::min(a * b, kSaturated);
}

// A keyword that must hold a non-negative int.
int SizeKey(const HeaderMap& header, const std::string& key) {
  const int value = FitsReader::IntKey(header, key);
  if (value < 0) ThrowInvalidData("Negative FITS size " + key + " = " + std::to_string(value));
  return value;
}

// A keyword holding a non-negative 64-bit size.
std::int64_t Size64Key(const HeaderMap& header, const std::string& key) {
  const std::string* text = header.Find(key);
  if (text == nullptr) throw Error(ErrorKind::KeyNotFound, "The FITS keyword " + key + " is missing");
  std::int64_t value = 0;
  switch (ParseInt64(*text, value)) {
    case IntParse::Ok: break;
    case IntParse::Overflow: throw Error(ErrorKind::Overflow, "The FITS keyword " + key + " is out of range: " + *text);
    case IntParse::Format: throw Error(ErrorKind::Format, "The FITS keyword " + key + " is not an integer: " + *text);
  }
  if (value < 0) ThrowInvalidData("Negative FITS size " + key + " = " + std::to_string(value));
  return value;
}

std::string TextKey(const HeaderMap& header, const std::string& key) {
  const std::string* value = header.Find(key);
  if (value == nullptr) throw Error(ErrorKind::KeyNotFound, "The FITS keyword " + key + " is missing");
  return *value;
}

// Rice code parameters by pixel size.
struct RiceParameters {
  int CodeBits;  // bits of the code that starts each block
  int RawCode;   // fs value that marks raw (uncoded) values
};

bool RiceParametersFor(int bytePix, RiceParameters& out) {
  switch (bytePix) {
    case 1: out = {3, 6}; return true;
    case 2: out = {4, 14}; return true;
    case 4: out = {5, 25}; return true;
    default: return false;
  }
}

[[noreturn]] void ThrowBytePix(int bytePix) {
  ThrowNotSupported("RICE_1 with " + std::to_string(bytePix) + "-byte pixels");
}

// Most-significant-bit-first reader over a byte range. Bits are kept
// left-aligned in a 64-bit buffer; `m_count` of them are valid. Bits below the
// valid ones may hold the leading bits of the next byte (the fast refill loads
// eight bytes at once); they are the same bits a later refill ORs in again.
class BitReader {
 public:
  BitReader(const unsigned char* begin, const unsigned char* end) : m_p(begin), m_end(end) {}

  // The next n bits (1 <= n <= 32) as an unsigned number.
  std::uint32_t Read(int n) {
    if (m_count < n) {
      Refill();
      if (m_count < n) ThrowTileEndsEarly();
    }
    const auto value = static_cast<std::uint32_t>(m_bits >> (64 - n));
    m_bits <<= n;
    m_count -= n;
    return value;
  }

  // Counts the zero bits before the next 1 bit and consumes them and the 1.
  std::uint64_t ZerosBeforeOne() {
    std::uint64_t zeros = 0;
    for (;;) {
      if (m_count == 0) {
        Refill();
        if (m_count == 0) ThrowTileEndsEarly();
      }
      const int leading = m_bits == 0 ? 64 : __builtin_clzll(m_bits);
      if (leading < m_count) {
        m_bits <<= leading;
        m_bits <<= 1;
        m_count -= leading + 1;
        return zeros + static_cast<std::uint64_t>(leading);
      }
      // Every valid bit is zero: take them all and load more.
      zeros += static_cast<std::uint64_t>(m_count);
      m_bits = 0;
      m_count = 0;
    }
  }

 private:
  // Precondition: m_count < 64.
  void Refill() {
    if (m_end - m_p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, m_p, 8);
      word = __builtin_bswap64(word);
      const int bytes = (64 - m_count) >> 3;
      m_bits |= word >> m_count;
      m_p += bytes;
      m_count += bytes * 8;
      return;
    }
    while (m_count <= 56 && m_p < m_end) {
      m_bits |= static_cast<std::uint64_t>(*m_p++) << (56 - m_count);
      m_count += 8;
    }
  }

  const unsigned char* m_p;
  const unsigned char* m_end;
  std::uint64_t m_bits = 0;
  int m_count = 0;
};

// Decodes one tile, handing pixel i's value to store(i, value).
template <int BytePix, typename Store>
void RiceDecodeTyped(const unsigned char* data, std::size_t size, std::int64_t pixels, int blockSize,
                     Store&& store) {
  using Unsigned = std::conditional_t<BytePix == 1, std::uint8_t,
                                      std::conditional_t<BytePix == 2, std::uint16_t, std::uint32_t>>;
  using Value = std::conditional_t<BytePix == 1, std::uint8_t,
                                   std::conditional_t<BytePix == 2, std::int16_t, std::int32_t>>;
  constexpr int kCodeBits = BytePix == 1 ? 3 : BytePix == 2 ? 4 : 5;
  constexpr int kRawCode = BytePix == 1 ? 6 : BytePix == 2 ? 14 : 25;
  constexpr int kRawBits = 8 * BytePix;

  // The first value is stored whole, big-endian; the bit stream starts after it.
  if (size < static_cast<std::size_t>(BytePix) + 1) ThrowTileEndsEarly();
  std::uint32_t first = 0;
  for (int i = 0; i < BytePix; ++i) first = (first << 8) | data[i];
  auto last = static_cast<Unsigned>(first);
  BitReader bits(data + BytePix, data + size);

  // Differences are stored folded to unsigned: even d is d/2, odd d is -(d+1)/2.
  // Arithmetic wraps within the pixel type.
  auto emit = [&last](std::uint32_t d) {
    const std::uint32_t diff = (d >> 1) ^ (0u - (d & 1u));
    last = static_cast<Unsigned>(last + static_cast<Unsigned>(diff));
    return static_cast<std::int32_t>(static_cast<Value>(last));
  };

  for (std::int64_t i = 0; i < pixels;) {
    const std::int64_t end = std::min<std::int64_t>(i + blockSize, pixels);
    const int fs = static_cast<int>(bits.Read(kCodeBits)) - 1;
    if (fs < 0) {
      // All differences of the block are zero.
      const auto value = static_cast<std::int32_t>(static_cast<Value>(last));
      for (; i < end; ++i) store(i, value);
    } else if (fs == kRawCode) {
      for (; i < end; ++i) store(i, emit(bits.Read(kRawBits)));
    } else if (fs == 0) {
      for (; i < end; ++i) store(i, emit(static_cast<std::uint32_t>(bits.ZerosBeforeOne())));
    } else {
      for (; i < end; ++i) {
        const std::uint64_t zeros = bits.ZerosBeforeOne();
        const std::uint32_t low = bits.Read(fs);
        store(i, emit(static_cast<std::uint32_t>(zeros << fs) | low));
      }
    }
    i = end;
  }
}

template <typename Store>
void RiceDecodeInto(std::span<const unsigned char> compressed, std::int64_t pixels, int blockSize, int bytePix,
                    Store&& store) {
  RiceParameters parameters{};
  if (!RiceParametersFor(bytePix, parameters)) ThrowBytePix(bytePix);
  if (blockSize < 1) ThrowInvalidData("RICE_1 block size " + std::to_string(blockSize));
  switch (bytePix) {
    case 1: RiceDecodeTyped<1>(compressed.data(), compressed.size(), pixels, blockSize, store); break;
    case 2: RiceDecodeTyped<2>(compressed.data(), compressed.size(), pixels, blockSize, store); break;
    default: RiceDecodeTyped<4>(compressed.data(), compressed.size(), pixels, blockSize, store); break;
  }
}

// Most pixels a tile of `length` compressed bytes can describe: each block
// needs at least its code, and the first value and one byte come first. A
// tile claiming more must fail when decoded, so this bounds what we allocate.
std::int64_t TileCapacity(std::int64_t length, int bytePix, int codeBits, int blockSize) {
  if (length < bytePix + 1) return 0;
  const std::int64_t blocks = (length - bytePix) * 8 / codeBits;
  return SaturatingMultiply(blocks, blockSize);
}

// A tile's decoded values. From the pixel allocator, so that the engine's byte
// counter sees the decoding's scratch too.
using TileBuffer = std::vector<std::int32_t, PixelAllocator<std::int32_t>>;

// Where each tile's compressed bytes lie in the table-and-heap buffer.
struct TileSpan {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

}  // namespace

std::int64_t TileCompressed::FieldWidth(std::string_view tform) {
  std::size_t i = 0;
  std::int64_t repeat = 0;
  bool digits = false;
  while (i < tform.size() && tform[i] >= '0' && tform[i] <= '9') {
    repeat = std::min<std::int64_t>(repeat * 10 + (tform[i] - '0'), kSaturated);
    digits = true;
    ++i;
  }
  if (!digits) repeat = 1;
  const char letter = i < tform.size() ? tform[i] : '\0';
  switch (letter) {
    case 'L': case 'A': case 'B': return repeat;
    case 'X': return (repeat + 7) / 8;
    case 'I': return 2 * repeat;
    case 'J': case 'E': return 4 * repeat;
    case 'K': case 'D': case 'C': case 'P': return 8 * repeat;
    case 'Q': case 'M': return 16 * repeat;
    default: ThrowNotSupported("FITS table field format " + std::string(tform));
  }
}

TileCompressed::CompressedTable TileCompressed::DescribeImageFromZKeys(HeaderMap& header) {
  CompressedTable table;
  table.RowBytes = SizeKey(header, "NAXIS1");
  table.Rows = SizeKey(header, "NAXIS2");
  if (header.Contains("PCOUNT")) table.HeapSize = Size64Key(header, "PCOUNT");

  const int n = SizeKey(header, "ZNAXIS");
  header.Set("BITPIX", TextKey(header, "ZBITPIX"));
  header.Set("NAXIS", TextKey(header, "ZNAXIS"));
  for (int i = 1; i <= n; ++i)
    header.Set("NAXIS" + std::to_string(i), TextKey(header, "ZNAXIS" + std::to_string(i)));
  return table;
}

void TileCompressed::RiceDecode(std::span<const unsigned char> compressed, std::int32_t* output, std::int64_t pixels,
                                int blockSize, int bytePix) {
  RiceDecodeInto(compressed, pixels, blockSize, bytePix, [output](std::int64_t i, std::int32_t v) { output[i] = v; });
}

PixelBuffer TileCompressed::Read(FileStream& stream, const HeaderMap& header, const CompressedTable& table,
                                 const std::vector<int>& axes, double bzero, double bscale) {
  // 1. Only integer images in RICE_1 tiles.
  const std::string* type = header.Find("ZCMPTYPE");
  const std::string compression = type == nullptr ? std::string() : *type;
  if (compression != "RICE_1")
    ThrowNotSupported("compressed FITS (" + compression + ") - only RICE_1 is supported; decompress it first");
  const int zbitpix = FitsReader::IntKey(header, "ZBITPIX");
  if (zbitpix < 0)
    ThrowNotSupported(
        "compressed floating-point FITS - a processed file (e.g. Siril's pp_/r_ or a stack), not a camera frame");

  // 2. The descriptor column (the last one named COMPRESSED_DATA counts) and
  // the Rice parameters.
  const int fields = FitsReader::IntKey(header, "TFIELDS");
  std::int64_t columnStart = 0;
  std::int64_t descriptorOffset = -1;
  bool wideDescriptors = false;
  for (int i = 1; i <= fields; ++i) {
    const std::string tform = TextKey(header, "TFORM" + std::to_string(i));
    const std::string* ttype = header.Find("TTYPE" + std::to_string(i));
    if (ttype != nullptr && *ttype == "COMPRESSED_DATA") {
      descriptorOffset = columnStart;
      const std::size_t letter = tform.find_first_not_of("0123456789");
      wideDescriptors = letter != std::string::npos && tform[letter] == 'Q';
    }
    columnStart = std::min(columnStart + FieldWidth(tform), kSaturated);
  }
  if (descriptorOffset < 0) ThrowInvalidData("compressed FITS without a COMPRESSED_DATA column");

  int blockSize = kDefaultBlockSize;
  int bytePix = zbitpix / 8;
  for (int i = 1;; ++i) {
    const std::string* name = header.Find("ZNAME" + std::to_string(i));
    if (name == nullptr) break;
    if (*name == "BLOCKSIZE") blockSize = FitsReader::IntKey(header, "ZVAL" + std::to_string(i));
    if (*name == "BYTEPIX") bytePix = FitsReader::IntKey(header, "ZVAL" + std::to_string(i));
  }
  // A block of no pixels would never end.
  if (blockSize < 1) ThrowInvalidData("RICE_1 block size " + std::to_string(blockSize));

  // 3. The table and its heap, in one read. PCOUNT already counts any gap
  // between the table and THEAP, so the rows and PCOUNT are the whole extent.
  const std::int64_t tableBytes = static_cast<std::int64_t>(table.RowBytes) * table.Rows;
  const std::int64_t heapStart = header.Contains("THEAP") ? Size64Key(header, "THEAP") : tableBytes;
  const std::int64_t totalBytes = tableBytes + table.HeapSize;
  if (totalBytes > kMaxBytes) ThrowNotSupported("Frame too large");
  if (totalBytes > stream.Length() - stream.Position()) ThrowEndOfStream();
  const auto bufferSize = static_cast<std::size_t>(totalBytes);
  // Frame-sized: huge pages and no zero fill, like the pixel planes.
  std::vector<unsigned char, PixelAllocator<unsigned char>> bytes(std::max<std::size_t>(bufferSize, 1));
  const unsigned char* buffer = bytes.data();
  if (stream.ReadFully(bytes.data(), bufferSize) != bufferSize) ThrowEndOfStream();

  // 4. The tile grid must match the table.
  const std::size_t n = axes.size();
  if (n == 0) ThrowIndex("The FITS image has no axes (NAXIS = 0)");
  std::vector<std::int64_t> tileSize(n), tilesAlong(n), stride(n);
  std::int64_t tileCount = 1;
  std::int64_t pixelCount = 1;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string key = "ZTILE" + std::to_string(k + 1);
    const std::int64_t z = header.Contains(key) ? FitsReader::IntKey(header, key) : (k == 0 ? axes[0] : 1);
    if (z < 1) ThrowInvalidData("FITS tile size " + key + " = " + std::to_string(z));
    if (axes[k] < 0) ThrowInvalidData("Negative FITS axis length NAXIS" + std::to_string(k + 1));
    tileSize[k] = z;
    tilesAlong[k] = (axes[k] + z - 1) / z;
    tileCount = SaturatingMultiply(tileCount, tilesAlong[k]);
    stride[k] = pixelCount;
    pixelCount = SaturatingMultiply(pixelCount, axes[k]);
  }
  if (tileCount != table.Rows) ThrowInvalidData("compressed FITS: tile count does not match the table");
  if (pixelCount > FitsReader::kMaxPixels) ThrowNotSupported("Frame too large");

  // Tile position, extent and pixel count of table row r (axis 1 fastest).
  auto tileOf = [&](std::int64_t r, std::vector<std::int64_t>& origin, std::vector<std::int64_t>& extent) {
    std::int64_t pixels = 1;
    for (std::size_t k = 0; k < n; ++k) {
      const std::int64_t p = r % tilesAlong[k];
      r /= tilesAlong[k];
      origin[k] = p * tileSize[k];
      extent[k] = std::min(axes[k] - origin[k], tileSize[k]);
      pixels = SaturatingMultiply(pixels, extent[k]);
    }
    return pixels;
  };

  // 5. Check every descriptor first. The first row that cannot decode is
  // remembered; a row before it may still fail while decoding, and then that
  // earlier failure is the one reported.
  RiceParameters rice{};
  const bool knownBytePix = RiceParametersFor(bytePix, rice);
  const std::int64_t descriptorBytes = wideDescriptors ? 16 : 8;
  std::vector<TileSpan> spans(static_cast<std::size_t>(table.Rows));
  std::int64_t largestTile = 0;
  std::int64_t firstBadRow = table.Rows;
  std::exception_ptr firstBadError;
  {
    std::vector<std::int64_t> origin(n), extent(n);
    for (std::int64_t r = 0; r < table.Rows; ++r) {
      try {
        const std::int64_t at = descriptorOffset + r * table.RowBytes;
        if (at + descriptorBytes > totalBytes) ThrowIndex("A tile descriptor lies outside the FITS table");
        const unsigned char* d = buffer + at;
        std::int64_t length = 0;
        std::int64_t offset = 0;
        if (wideDescriptors) {
          std::uint64_t rawLength = 0;
          std::uint32_t rawOffset = 0;
          for (int i = 0; i < 8; ++i) rawLength = (rawLength << 8) | d[i];
          for (int i = 12; i < 16; ++i) rawOffset = (rawOffset << 8) | d[i];  // low 32 bits of the offset
          length = rawLength > static_cast<std::uint64_t>(kMaxBytes) ? kMaxBytes + 1
                                                                     : static_cast<std::int64_t>(rawLength);
          offset = static_cast<std::int32_t>(rawOffset);
        } else {
          std::uint32_t rawLength = 0;
          std::uint32_t rawOffset = 0;
          for (int i = 0; i < 4; ++i) rawLength = (rawLength << 8) | d[i];
          for (int i = 4; i < 8; ++i) rawOffset = (rawOffset << 8) | d[i];
          length = static_cast<std::int32_t>(rawLength);
          offset = static_cast<std::int32_t>(rawOffset);
        }
        if (length == 0) ThrowNotSupported("compressed FITS with uncompressed tiles");
        // The tile's bytes are taken from the buffer before the decoder looks
        // at the pixel size, so a tile outside the heap is reported first.
        if (length < 0 || offset < 0 || heapStart > totalBytes || offset > totalBytes - heapStart ||
            length > totalBytes - heapStart - offset)
          ThrowIndex("A compressed tile lies outside the FITS heap");
        if (!knownBytePix) ThrowBytePix(bytePix);
        const std::int64_t pixels = tileOf(r, origin, extent);
        if (pixels > TileCapacity(length, bytePix, rice.CodeBits, blockSize)) ThrowTileEndsEarly();
        spans[static_cast<std::size_t>(r)] = {heapStart + offset, length};
        largestTile = std::max(largestTile, pixels);
      } catch (...) {
        firstBadRow = r;
        firstBadError = std::current_exception();
        break;
      }
    }
  }
  if (firstBadError) {
    TileBuffer scratch(static_cast<std::size_t>(largestTile));
    std::vector<std::int64_t> origin(n), extent(n);
    for (std::int64_t r = 0; r < firstBadRow; ++r) {
      const TileSpan span = spans[static_cast<std::size_t>(r)];
      RiceDecode({buffer + span.Offset, static_cast<std::size_t>(span.Length)}, scratch.data(),
                 tileOf(r, origin, extent), blockSize, bytePix);
    }
    std::rethrow_exception(firstBadError);
  }

  // 6. Decode and place. Every pixel belongs to exactly one tile, so the
  // output needs no clearing and the threads never write the same element.
  PixelBuffer output(static_cast<std::size_t>(pixelCount));
  std::atomic<std::int64_t> failedRow{table.Rows};
  std::mutex failureLock;
  std::exception_ptr failure;

  tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, table.Rows, 8), [&](const tbb::blocked_range<std::int64_t>& rows) {
    // Made when the first tile that needs it comes: a tile as large as a
    // plane, decoded straight into place, would otherwise cost a plane's
    // worth of scratch on every thread.
    TileBuffer tile;
    std::vector<std::int64_t> origin(n), extent(n), line(n);
    for (std::int64_t r = rows.begin(); r != rows.end(); ++r) {
      if (r > failedRow.load(std::memory_order_relaxed)) return;
      try {
        const std::int64_t pixels = tileOf(r, origin, extent);
        const TileSpan span = spans[static_cast<std::size_t>(r)];
        const std::span<const unsigned char> compressed(buffer + span.Offset, static_cast<std::size_t>(span.Length));
        std::int64_t base = 0;
        for (std::size_t k = 0; k < n; ++k) base += origin[k] * stride[k];
        // A tile whose lines follow each other in the image (row tiles, a
        // whole-image tile) is decoded straight into place.
        bool contiguous = true;
        std::int64_t above = pixels;
        for (std::size_t k = 0; k + 1 < n; ++k) {
          above /= std::max<std::int64_t>(extent[k], 1);
          if (above > 1 && extent[k] != axes[k]) contiguous = false;
        }
        if (contiguous) {
          float* out = output.data() + base;
          RiceDecodeInto(compressed, pixels, blockSize, bytePix, [out, bzero, bscale](std::int64_t i, std::int32_t v) {
            out[i] = static_cast<float>(bzero + static_cast<double>(v) * bscale);
          });
          continue;
        }
        if (tile.empty()) tile.resize(static_cast<std::size_t>(largestTile));
        RiceDecode(compressed, tile.data(), pixels, blockSize, bytePix);
        // Copy the tile line by line: runs along axis 1 are contiguous in both.
        std::fill(line.begin(), line.end(), 0);
        const std::int64_t run = extent[0];
        for (std::int64_t j = 0; j < pixels; j += run) {
          std::int64_t at = base;
          for (std::size_t k = 1; k < n; ++k) at += line[k] * stride[k];
          float* out = output.data() + at;
          const std::int32_t* in = tile.data() + j;
          for (std::int64_t i = 0; i < run; ++i)
            out[i] = static_cast<float>(bzero + static_cast<double>(in[i]) * bscale);
          for (std::size_t k = 1; k < n; ++k) {
            if (++line[k] < extent[k]) break;
            line[k] = 0;
          }
        }
      } catch (...) {
        std::lock_guard lock(failureLock);
        if (r < failedRow.load()) {
          failedRow = r;
          failure = std::current_exception();
        }
        return;
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
  return output;
}

}  // namespace Brannic::Engine
