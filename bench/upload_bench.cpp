// Builds and compresses the body of one bulk upload: N upload records
// serialised one at a time into the gzip stream, as CorvaneClient sends them.
//
//   build/bin/upload_bench [--records N] [--repeat R] [--out FILE]
//
// Prints the best time of R runs for the whole body (serialising and
// compressing) and for serialising alone, the NDJSON size and the compressed
// size. --out writes the compressed body, so it can be checked with gzip -t
// or read back with Python.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "service/CorvaneClient.h"
#include "service/NinaUploadRequest.h"

using namespace Brannic::App::Sync;

namespace {

// A record filled the way the upload-record builder fills one from a light
// frame with a N.I.N.A. session beside it: every part present, values that
// vary from frame to frame as real measurements do.
NinaUploadRequest MakeRecord(int i, std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // The distribution yields [0, 1), so subtracting 0.5 makes `spread` the full width of the range,
  // not the distance to either side: around(-10, 0.4) lies between -10.2 and -9.8. Each call
  // advances the shared generator, so adding or reordering calls changes the values drawn after
  // it.
  const auto around = [&](double centre, double spread) { return centre + spread * (unit(random) - 0.5); };
  // For measurements the record holds as strings. Format 'f' keeps a fixed number of decimals and
  // never switches to an exponent.
  const auto text = [](double v, int decimals) { return QString::number(v, 'f', decimals); };

  NinaUploadRequest r;
  // `image` refers to the part inside `r`, so the assignments below fill the record directly.
  auto& image = r.ImageMetaDataRecord.emplace();
  // One frame a minute from 20:00, starting over after 480 records. The hour can reach 27 and is
  // reduced modulo 24 when printed: i = 245 gives minute 5 and hour 24, shown as 00:05.
  const int minute = i % 60, hour = 20 + (i / 60) % 8;
  // The width of 4 is a minimum: 7 becomes 0007, while 12345 keeps all five digits.
  image.FilePath = QStringLiteral("/Users/ann/Astro/2026-01-31/M 31/LIGHT/M31_Light_L_300s_Bin1_%1_gain100_-10.00C.fits")
                       .arg(i, 4, 10, QChar('0'));
  image.FilterName = QStringLiteral("L");
  image.ExposureStart = QStringLiteral("2026-01-31 %1:%2").arg(hour % 24, 2, 10, QChar('0')).arg(minute, 2, 10, QChar('0'));
  image.ExposureStartUTC =
      QStringLiteral("2026-01-31T%1:%2:07Z").arg(hour % 24, 2, 10, QChar('0')).arg(minute, 2, 10, QChar('0'));
  image.Duration = 300;
  image.Binning = QStringLiteral("1x1");
  image.CameraTemp = around(-10, 0.4);
  image.CameraTargetTemp = -10;
  image.Gain = 100;
  image.Offset = 50;
  image.ADUStDev = around(210, 40);
  image.ADUMean = around(1850, 300);
  image.ADUMedian = around(1790, 280);
  image.ADUMin = 1200 + i % 17;
  image.ADUMax = 65535;
  image.GuidingRMS = around(0.55, 0.3);
  image.GuidingRMSArcSec = around(0.71, 0.4);
  image.GuidingRMSRA = around(0.4, 0.2);
  image.GuidingRMSRAArcSec = around(0.5, 0.3);
  image.GuidingRMSDEC = around(0.35, 0.2);
  image.GuidingRMSDECArcSec = around(0.45, 0.3);
  image.RotatorPosition = text(around(180, 2), 2);
  image.PierSide = i % 2 ? QStringLiteral("West") : QStringLiteral("East");
  // The cast drops the fraction, which leaves 1100 to 1899 stars.
  image.DetectedStars = 1500 + static_cast<int>(around(0, 800));
  image.HFR = around(2.1, 0.6);
  image.HFRStDev = around(0.5, 0.2);
  image.FWHM = text(around(3.2, 0.8), 3);
  image.Eccentricity = text(around(0.42, 0.1), 3);
  image.Airmass = around(1.3, 0.4);
  image.FocuserPosition = 14020 + i % 40;
  image.FocuserTemp = around(4, 3);
  image.Rotation = text(around(92.5, 0.4), 2);
  image.MountRA = QStringLiteral("00 42 44");
  image.MountDec = QStringLiteral("+41 16 09");
  image.NAXIS1 = 6248;
  image.NAXIS2 = 4176;
  image.XPIXSZ = 3.76;
  image.YPIXSZ = 3.76;

  auto& acquisition = r.AcquisitionMetaDataRecord.emplace();
  acquisition.TargetName = QStringLiteral("M 31");
  acquisition.RACoordinates = QStringLiteral("00h 42m 44s");
  acquisition.DECCoordinates = QStringLiteral("+41° 16' 09\"");
  acquisition.TelescopeName = QStringLiteral("RedCat 51");
  acquisition.FocalLength = 250;
  acquisition.FocalRatio = 4.9;
  acquisition.CameraName = QStringLiteral("ZWO ASI2600MM Pro");
  acquisition.PixelSize = 3.76;
  acquisition.BitDepth = 16;
  acquisition.ObserverLatitude = 47.2692;
  acquisition.ObserverLongitude = 11.4041;
  acquisition.ObserverElevation = 574;
  acquisition.ImageWidth = 6248;
  acquisition.ImageHeight = 4176;

  auto& weather = r.WeatherRecord.emplace();
  weather.CloudCover = around(10, 10);
  weather.DewPoint = around(-4, 2);
  weather.Humidity = around(70, 20);
  weather.Pressure = around(1013, 10);
  weather.SkyBrightness = around(0.01, 0.01);
  weather.SkyQuality = around(20.8, 0.6);
  weather.SkyTemperature = around(-25, 6);
  weather.StarFWHM = around(3.1, 0.8);
  weather.Temperature = around(1.5, 3);
  weather.WindDirection = around(180, 300);
  weather.WindGust = around(3, 3);
  weather.WindSpeed = around(1.5, 2);

  static const char kHex[] = "0123456789abcdef";
  QString checksum;
  // The low four bits of each draw pick one digit. 64 random digits carry 256 bits, so about 32
  // bytes of every record cannot be compressed away, as with a real SHA-256 checksum; a constant
  // here would make the gzip size look too good.
  for (int k = 0; k < 64; ++k) checksum += QChar(kHex[random() & 15]);
  r.Checksum = checksum;
  r.Labels = QStringList{QStringLiteral("widefield"), QStringLiteral("2026 season")};
  return r;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  // A floating-point duration keeps the fraction: 1,500,000 ns gives 1.5, where whole milliseconds
  // would give 1.
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  int records = 10000;
  int repeat = 5;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    // An option given last, without its value, fails this test and ends in the usage branch.
    if (!std::strcmp(argv[i], "--records") && i + 1 < argc) {
      records = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
      // At least one pass must run, or the best times would stay at 1e300 and the body empty.
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--records N] [--repeat R] [--out FILE]\n", argv[0]);
      return 2;
    }
  }

  // The fixed seed gives the same records on every run of one build, so timings and sizes can be
  // compared.
  std::mt19937_64 random(7);
  QList<NinaUploadRequest> list;
  list.reserve(records);
  // All records are made before any clock starts, so their construction is not measured.
  for (int i = 0; i < records; ++i) list.append(MakeRecord(i, random));

  double bestBody = 1e300, bestSerialise = 1e300;
  QByteArray body;
  std::size_t ndjsonBytes = 0;
  for (int r = 0; r < repeat; ++r) {
    auto start = std::chrono::steady_clock::now();
    // Covers serialising and compressing together; the result of the last pass is what --out
    // writes.
    body = CorvaneClient::CompressRecords(list);
    bestBody = std::min(bestBody, Milliseconds(std::chrono::steady_clock::now() - start));

    start = std::chrono::steady_clock::now();
    // A new string each pass, so the cost of growing it is part of the serialising time.
    std::string text;
    for (const auto& record : list) record.AppendNdjsonLine(text);
    bestSerialise = std::min(bestSerialise, Milliseconds(std::chrono::steady_clock::now() - start));
    // Read after the clock has stopped; the same list gives the same size in each pass.
    ndjsonBytes = text.size();
  }
  // Binary mode keeps the gzip bytes unaltered, and the temporary stream is flushed and closed at
  // the end of this statement.
  if (out) std::ofstream(out, std::ios::binary).write(body.constData(), body.size());

  std::printf("records            %d\n", records);
  std::printf("ndjson bytes       %zu (%.0f a record)\n", ndjsonBytes, double(ndjsonBytes) / records);
  std::printf("gzip bytes         %lld (%.1f %% of the text)\n", static_cast<long long>(body.size()),
              100.0 * double(body.size()) / double(ndjsonBytes));
  // Milliseconds times 1000 over the count gives microseconds a record: 50 ms for 10,000 records
  // prints 5.00.
  std::printf("body (best of %d)   %.1f ms (%.2f us a record)\n", repeat, bestBody, 1000.0 * bestBody / records);
  // The two best times are kept separately and may come from different passes, so their difference
  // only approximates the compression.
  std::printf("serialising alone  %.1f ms\n", bestSerialise);
  return 0;
}
