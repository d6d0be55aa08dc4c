#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/FrameResult.h"
#include "engine/image/FitsImage.h"

namespace Brannic::Engine {

// Description of a frame from its header: the header facts of a FrameResult,
// the image type guessed from names, the pixel scale and the altitude. All
// members are static, keep no state and are safe on any thread.
class FrameDescription {
 public:
  // A new result with the header facts of the image (header-only or complete).
  // Measured stays false. Never fails on missing or malformed keywords; an
  // unreadable file length leaves FileSize 0.
  static FrameResult Describe(const FitsImage& image, const std::string& path);

  // Fills the text facts, altitude, airmass, pixel scale, analysis bin and
  // pedestal of `result` from the image's header.
  static void ReadHeaderInfo(const FitsImage& image, FrameResult& result);

  // "BIAS", "DARK", "FLAT" or "DARKFLAT" guessed from the file name and the
  // three nearest folder names; nullopt when none says so.
  static std::optional<std::string> ImageTypeFromPath(const std::string& path);

  // Whether one lower-case name token looks like a capture setting ("gain",
  // "300s", "1x1", ...).
  static bool IsCaptureParameter(std::string_view token);

  // Arcseconds per analysis pixel from FOCALLEN, XPIXSZ / PIXSIZE1 and
  // XBINNING, to 4 decimals; nullopt when the header does not say.
  static std::optional<double> PixelScale(const FitsImage& image);

  struct AltitudeAirmass {
    std::optional<double> Altitude;  // degrees, 1 decimal
    std::optional<double> Airmass;   // header value as read, or computed to 3 decimals
  };
  // From the altitude keywords, or computed from RA, DEC, the site and DATE-OBS.
  static AltitudeAirmass Altitude(const FitsImage& image);
};

}  // namespace Brannic::Engine
