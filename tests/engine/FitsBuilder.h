#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Corvane::Test {

// Composes FITS files card by card, for header cases no FITS writer produces
// (misplaced value indicators, doubled quotes, damaged sizes). Pixel files
// come from astropy instead (tools/fixtures).
class FitsBuilder {
 public:
  // A value card: keyword in columns 1-8, "= " in 9-10, the value field after.
  FitsBuilder& Card(const std::string& keyword, const std::string& valueField) {
    return Raw(Pad(keyword, 8) + "= " + valueField);
  }
  // Any 80-column card text (padded with spaces).
  FitsBuilder& Raw(const std::string& text) {
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.insert(m_bytes.end(), 80 - text.size() % 80 == 80 ? 0 : 80 - text.size() % 80, ' ');
    return *this;
  }
  // The END card, then spaces up to the block boundary.
  FitsBuilder& End() {
    Raw("END");
    PadBlock(' ');
    return *this;
  }
  // Big-endian 16-bit samples, then zero padding to the block boundary.
  FitsBuilder& Int16Data(const std::vector<std::int16_t>& samples) {
    for (std::int16_t s : samples) {
      const auto u = static_cast<std::uint16_t>(s);
      m_bytes.push_back(static_cast<unsigned char>(u >> 8));
      m_bytes.push_back(static_cast<unsigned char>(u & 0xFF));
    }
    PadBlock('\0');
    return *this;
  }
  const std::vector<unsigned char>& Bytes() const { return m_bytes; }

  static std::string Pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
  }
  // A right-aligned fixed-format value field.
  static std::string Value(const std::string& text) { return std::string(20 - std::min<std::size_t>(20, text.size()), ' ') + text; }

 private:
  void PadBlock(char fill) {
    while (m_bytes.size() % 2880 != 0) m_bytes.push_back(static_cast<unsigned char>(fill));
  }
  std::vector<unsigned char> m_bytes;
};

}  // namespace Corvane::Test
