// The stacked-frame test of BatchGroupBuilder: header and path signs of a
// stacked, integrated or otherwise processed file.

#include <array>
#include <cmath>
#include <string>

#include "sessions/BatchGroupBuilder.h"
#include "sessions/FrameRow.h"
#include "sessions/HeaderValues.h"

namespace Brannic::App {

namespace {

// Lower-case pieces of a path that processing tools leave in the names they
// write (PixInsight's local-normalisation, gradient and registration
// suffixes, masters, integrations, starless copies and the like). Searched
// in order; the first hit is enough.
constexpr std::array<std::string_view, 23> kProcessedNameMarkers = {
    "-lpc-",  "-cbg-",     "_lpc",  "-lpc",        "lpc-",    "cbg-",    "-mod-",           "-reg.",
    "_reg-",  "-starless", "-nost", "-st.",        "masterlight", "master_", "master-", "-master",
    "integration_dbe",     "-integration",         "combine-rgb", "blended", "stacked", "sum_", "-pi-"};

// Session folders of processing tools ("session_1", "2024-05-01-session").
constexpr std::array<std::string_view, 2> kSessionMarkers = {"session_", "-session"};

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The path lower-cased by the invariant (locale-independent) rules. Paths are
// nearly always ASCII, which needs no conversion through UTF-16.
std::string LowerInvariant(std::string_view text) {
  if (!IsAscii(text)) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
  }
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool ImageTypeSaysProcessed(const Engine::HeaderMap& header) {
  const std::string* value = header.Find("IMAGETYP");
  if (value == nullptr) return false;
  // Surrounding blanks cannot change whether a piece is contained, and a
  // blank value contains none of them.
  const std::string type = LowerInvariant(*value);
  return type.find("process") != std::string::npos || type.find("stack") != std::string::npos ||
         type.find("integrat") != std::string::npos;
}

}  // namespace

std::optional<QString> BatchGroupBuilder::IntegratedReason(const Engine::HeaderMap& header, std::string_view path) {
  // std::trunc keeps the cut in floating point: HeaderDouble's value is
  // finite, and no conversion to an integer type is needed to see its sign.
  if (std::trunc(HeaderDouble(header, "BITPIX").Value) < 0) return QStringLiteral("32-bit float data");
  if (HeaderDouble(header, "EXPTIME").Value > 600) return QStringLiteral("exposure over 10 minutes");
  if (ImageTypeSaysProcessed(header)) return QStringLiteral("header says processed");
  if (FilenameLooksIntegrated(path)) return QStringLiteral("name looks processed");
  return std::nullopt;
}

bool BatchGroupBuilder::FilenameLooksIntegrated(std::string_view path) {
  const std::string lower = LowerInvariant(path);
  for (std::string_view marker : kProcessedNameMarkers) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  for (std::string_view marker : kSessionMarkers) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

bool BatchGroupBuilder::CountsAsIntegrated(const FrameRow& row) {
  const Engine::FrameResult& result = row.Result();
  return !row.ForceInclude() && IntegratedReason(*result.Header, result.Path).has_value();
}

}  // namespace Brannic::App
