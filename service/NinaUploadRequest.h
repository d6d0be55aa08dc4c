#pragma once

// The upload record: what the service receives for one frame (measurements
// and header details, never pixels), in the shape of the N.I.N.A. capture
// program's session metadata. Every field starts absent and an absent field is
// written as null: no member is ever left out. The JSON forms live in
// SyncJsonContext; one record is one NDJSON line of the bulk upload.

#include <optional>
#include <string>

#include <QString>
#include <QStringList>

namespace Brannic::App::Sync {

// The image part; JSON names are the field names.
struct ImageMetaDataRecord {
  std::optional<QString> FilePath;
  std::optional<QString> FilterName;
  std::optional<QString> ExposureStart;     // "yyyy-MM-dd HH:mm"
  std::optional<QString> ExposureStartUTC;  // "yyyy-MM-dd'T'HH:mm:ss'Z'"
  std::optional<double> Duration;
  std::optional<QString> Binning;  // "2x2"
  std::optional<double> CameraTemp;
  std::optional<double> CameraTargetTemp;
  std::optional<int> Gain;
  std::optional<int> Offset;
  std::optional<double> ADUStDev;
  std::optional<double> ADUMean;
  std::optional<double> ADUMedian;
  std::optional<int> ADUMin;
  std::optional<int> ADUMax;
  std::optional<double> GuidingRMS;
  std::optional<double> GuidingRMSArcSec;
  std::optional<double> GuidingRMSRA;
  std::optional<double> GuidingRMSRAArcSec;
  std::optional<double> GuidingRMSDEC;
  std::optional<double> GuidingRMSDECArcSec;
  std::optional<QString> RotatorPosition;  // a number written as text
  std::optional<QString> PierSide;
  std::optional<int> DetectedStars;
  std::optional<double> HFR;
  std::optional<double> HFRStDev;
  std::optional<QString> FWHM;          // a number written as text
  std::optional<QString> Eccentricity;  // a number written as text
  std::optional<double> Airmass;
  std::optional<int> FocuserPosition;
  std::optional<double> FocuserTemp;
  std::optional<QString> Rotation;  // a number written as text
  std::optional<QString> MountRA;   // as the header gives it
  std::optional<QString> MountDec;  // as the header gives it
  std::optional<int> NAXIS1;        // pixels
  std::optional<int> NAXIS2;        // pixels
  std::optional<double> XPIXSZ;
  std::optional<double> YPIXSZ;
};

// The acquisition part; JSON names are the field names.
struct AcquisitionMetaDataRecord {
  std::optional<QString> TargetName;
  std::optional<QString> RACoordinates;
  std::optional<QString> DECCoordinates;
  std::optional<QString> TelescopeName;
  std::optional<double> FocalLength;
  std::optional<double> FocalRatio;
  std::optional<QString> CameraName;
  std::optional<double> PixelSize;
  std::optional<int> BitDepth;
  std::optional<double> ObserverLatitude;
  std::optional<double> ObserverLongitude;
  std::optional<double> ObserverElevation;
  std::optional<int> ImageWidth;   // pixels
  std::optional<int> ImageHeight;  // pixels
};

// The weather part; JSON names are the field names.
struct WeatherRecord {
  std::optional<double> CloudCover;
  std::optional<double> DewPoint;
  std::optional<double> Humidity;
  std::optional<double> Pressure;
  std::optional<double> SkyBrightness;
  std::optional<double> SkyQuality;
  std::optional<double> SkyTemperature;
  std::optional<double> StarFWHM;
  std::optional<double> Temperature;  // ambient
  std::optional<double> WindDirection;
  std::optional<double> WindGust;
  std::optional<double> WindSpeed;
};

// One frame's upload record. JSON names: "imageMetaDataRecord",
// "acquisitionMetaDataRecord", "weatherRecord", "Checksum", "labels".
struct NinaUploadRequest {
  std::optional<Sync::ImageMetaDataRecord> ImageMetaDataRecord;
  std::optional<Sync::AcquisitionMetaDataRecord> AcquisitionMetaDataRecord;
  std::optional<Sync::WeatherRecord> WeatherRecord;
  // Lower-case hex SHA-256 of the file's first 51,200 bytes; absent when the
  // file could not be read.
  std::optional<QString> Checksum;
  std::optional<QStringList> Labels;  // absent when there are none

  // The record's compact JSON text (UTF-8, no raw line break anywhere).
  std::string ToJson() const;
  // Appends the record's NDJSON line: its JSON text and one line feed.
  void AppendNdjsonLine(std::string& out) const;
};

}  // namespace Brannic::App::Sync
