/*
 * Maps the service, place search and upload records to JSON by listing, for each struct, the JSON
 * name beside the member that holds its value. Each function builds its table in a function-local
 * static on the first call and returns the same object afterwards. Tables for nested records stay
 * private to this file and are handed to the outer ones through RecordOf, so calling an outer
 * function builds the inner table first and no start-up order matters. A struct member without an
 * entry here never reaches the JSON text and is never filled from it.
 */
#include "service/SyncJsonContext.h"

namespace Brannic::App::Sync {

using Json::Field;
using Json::Record;
using Json::RecordOf;

namespace {

// The nested records: reached only through the messages that carry them.

const Record<Location>& LocationRecord() {
  // Shared by the location list and the answer to a creation, so a change here alters both. The
  // coordinates are plain doubles: a site sent without "latitude" keeps the default 0, which
  // cannot be told from a site on the equator.
  static const Record<Location> record{
      Field("id", &Location::Id),
      Field("name", &Location::Name),
      Field("description", &Location::Description),
      Field("latitude", &Location::Latitude),
      Field("longitude", &Location::Longitude),
      Field("altitude", &Location::Altitude),
  };
  return record;
}

// The plain double members have no absent state, which is why null needs its own codec here. For
// {"focalLength":null,"pixelSize":3.76}, FocalLength becomes 0 through the codec, PixelSize
// becomes 3.76, and SensorWidth is 0 because its default was never touched.
const Record<Equipment>& EquipmentRecord() {
  // The service sends null for a measurement it does not know; those four
  // members read it as 0 and take numbers only (no "NaN" strings).
  static const Record<Equipment> record{
      Field("id", &Equipment::Id),
      Field("name", &Equipment::Name),
      Field("telescope", &Equipment::Telescope),
      Field("camera", &Equipment::Camera),
      Field("focuser", &Equipment::Focuser),
      Field("filterWheel", &Equipment::FilterWheel),
      Field("mount", &Equipment::Mount),
      Field("focalLength", &Equipment::FocalLength, Json::NullAsZeroCodec{}),
      Field("pixelSize", &Equipment::PixelSize, Json::NullAsZeroCodec{}),
      Field("sensorWidth", &Equipment::SensorWidth, Json::NullAsZeroCodec{}),
      Field("sensorHeight", &Equipment::SensorHeight, Json::NullAsZeroCodec{}),
  };
  return record;
}

const Record<Project>& ProjectRecord() {
  // IsMosaic, IsNew and ToString have no entry because they are worked out from panelIds, id, name
  // and collaboration. The optional numbers keep "not given" apart from 0, so a target without
  // "ra" is not placed at right ascension 0.
  static const Record<Project> record{
      Field("id", &Project::Id),
      Field("name", &Project::Name),
      Field("targetName", &Project::TargetName),
      Field("ra", &Project::Ra),
      Field("dec", &Project::Dec),
      Field("locationId", &Project::LocationId),
      Field("equipmentId", &Project::EquipmentId),
      Field("status", &Project::Status),
      Field("collaboration", &Project::Collaboration),
      Field("owned", &Project::Owned),
      Field("totalExposureTime", &Project::TotalExposureTime),
      Field("mosaicIds", &Project::MosaicIds),
      Field("panelIds", &Project::PanelIds),
      Field("frameCount", &Project::FrameCount),
  };
  return record;
}

const Record<BulkUploadFailure>& BulkUploadFailureRecord() {
  // Index is a plain integer with default 0, so an entry that arrives without "index" looks the
  // same as one that names position 0.
  static const Record<BulkUploadFailure> record{
      Field("index", &BulkUploadFailure::Index),
      Field("error", &BulkUploadFailure::Error),
      Field("message", &BulkUploadFailure::Message),
  };
  return record;
}

const Record<NominatimPlace>& NominatimPlaceRecord() {
  // The search service spells its names in snake case, hence "display_name" beside the camel-case
  // names of the other answers. Lat and Lon are mapped as texts; PlaceLookup turns them into
  // numbers.
  static const Record<NominatimPlace> record{
      Field("lat", &NominatimPlace::Lat),
      Field("lon", &NominatimPlace::Lon),
      Field("display_name", &NominatimPlace::DisplayName),
  };
  return record;
}

const Record<ImageMetaDataRecord>& ImageMetaDataRecordRecord() {
  using R = ImageMetaDataRecord;
  // The names repeat the field names letter for letter, capitals included, unlike the camel-case
  // service messages. The member's type decides the JSON form: Gain is written as a number, while
  // RotatorPosition, FWHM, Eccentricity and Rotation are texts and come out in quotes. Changing a
  // member's type therefore changes what the service receives.
  static const Record<R> record{
      Field("FilePath", &R::FilePath),
      Field("FilterName", &R::FilterName),
      Field("ExposureStart", &R::ExposureStart),
      Field("ExposureStartUTC", &R::ExposureStartUTC),
      Field("Duration", &R::Duration),
      Field("Binning", &R::Binning),
      Field("CameraTemp", &R::CameraTemp),
      Field("CameraTargetTemp", &R::CameraTargetTemp),
      Field("Gain", &R::Gain),
      Field("Offset", &R::Offset),
      Field("ADUStDev", &R::ADUStDev),
      Field("ADUMean", &R::ADUMean),
      Field("ADUMedian", &R::ADUMedian),
      Field("ADUMin", &R::ADUMin),
      Field("ADUMax", &R::ADUMax),
      Field("GuidingRMS", &R::GuidingRMS),
      Field("GuidingRMSArcSec", &R::GuidingRMSArcSec),
      Field("GuidingRMSRA", &R::GuidingRMSRA),
      Field("GuidingRMSRAArcSec", &R::GuidingRMSRAArcSec),
      Field("GuidingRMSDEC", &R::GuidingRMSDEC),
      Field("GuidingRMSDECArcSec", &R::GuidingRMSDECArcSec),
      Field("RotatorPosition", &R::RotatorPosition),
      Field("PierSide", &R::PierSide),
      Field("DetectedStars", &R::DetectedStars),
      Field("HFR", &R::HFR),
      Field("HFRStDev", &R::HFRStDev),
      Field("FWHM", &R::FWHM),
      Field("Eccentricity", &R::Eccentricity),
      Field("Airmass", &R::Airmass),
      Field("FocuserPosition", &R::FocuserPosition),
      Field("FocuserTemp", &R::FocuserTemp),
      Field("Rotation", &R::Rotation),
      Field("MountRA", &R::MountRA),
      Field("MountDec", &R::MountDec),
      Field("NAXIS1", &R::NAXIS1),
      Field("NAXIS2", &R::NAXIS2),
      Field("XPIXSZ", &R::XPIXSZ),
      Field("YPIXSZ", &R::YPIXSZ),
  };
  return record;
}

const Record<AcquisitionMetaDataRecord>& AcquisitionMetaDataRecordRecord() {
  using R = AcquisitionMetaDataRecord;
  // The target's coordinates are texts, while the observer's latitude, longitude and elevation are
  // numbers, so the two kinds of position take different JSON forms.
  static const Record<R> record{
      Field("TargetName", &R::TargetName),
      Field("RACoordinates", &R::RACoordinates),
      Field("DECCoordinates", &R::DECCoordinates),
      Field("TelescopeName", &R::TelescopeName),
      Field("FocalLength", &R::FocalLength),
      Field("FocalRatio", &R::FocalRatio),
      Field("CameraName", &R::CameraName),
      Field("PixelSize", &R::PixelSize),
      Field("BitDepth", &R::BitDepth),
      Field("ObserverLatitude", &R::ObserverLatitude),
      Field("ObserverLongitude", &R::ObserverLongitude),
      Field("ObserverElevation", &R::ObserverElevation),
      Field("ImageWidth", &R::ImageWidth),
      Field("ImageHeight", &R::ImageHeight),
  };
  return record;
}

const Record<WeatherRecord>& WeatherRecordRecord() {
  using R = WeatherRecord;
  // StarFWHM is a number here, although the image part carries its FWHM as text.
  static const Record<R> record{
      Field("CloudCover", &R::CloudCover),
      Field("DewPoint", &R::DewPoint),
      Field("Humidity", &R::Humidity),
      Field("Pressure", &R::Pressure),
      Field("SkyBrightness", &R::SkyBrightness),
      Field("SkyQuality", &R::SkyQuality),
      Field("SkyTemperature", &R::SkyTemperature),
      Field("StarFWHM", &R::StarFWHM),
      Field("Temperature", &R::Temperature),
      Field("WindDirection", &R::WindDirection),
      Field("WindGust", &R::WindGust),
      Field("WindSpeed", &R::WindSpeed),
  };
  return record;
}

}  // namespace

const Json::Options& SyncJsonContext::Default() {
  // The layout has to stay compact: NinaUploadRequest::AppendNdjsonLine writes with these options
  // and ends each record with one line feed, so an indented layout would spread a record over
  // several lines. The depth limit leaves ample room, since the deepest contract here, a project
  // list with its panel ids, nests four levels: answer, list, project, ids.
  static const Json::Options options{Json::Layout::Compact, Json::Escaping::HtmlSafe,
                                     /*namedFloatingLiterals=*/true, /*maxDepth=*/64};
  return options;
}

// Inside the class this function hides the message type of the same name, so the body reaches the
// type through Sync::. The other public functions named after their message do the same.
const Record<LocationListResponse>& SyncJsonContext::LocationListResponse() {
  using R = Sync::LocationListResponse;
  // {"success":true} leaves Locations as the empty list it starts with, while {"locations":null}
  // makes it absent.
  static const Record<R> record{
      Field("success", &R::Success),
      Field("locations", &R::Locations, RecordOf(LocationRecord())),
  };
  return record;
}

const Record<EquipmentListResponse>& SyncJsonContext::EquipmentListResponse() {
  using R = Sync::EquipmentListResponse;
  // The key is "equipments", with the plural s, and has to match the service's spelling.
  static const Record<R> record{
      Field("success", &R::Success),
      Field("equipments", &R::Equipments, RecordOf(EquipmentRecord())),
  };
  return record;
}

const Record<ProjectListResponse>& SyncJsonContext::ProjectListResponse() {
  using R = Sync::ProjectListResponse;
  static const Record<R> record{
      Field("success", &R::Success),
      Field("projects", &R::Projects, RecordOf(ProjectRecord())),
  };
  return record;
}

// Uses the same names as the site record but has no "id", which is the service's own identifier.
const Record<CreateLocationRequest>& SyncJsonContext::CreateLocationRequest() {
  using R = Sync::CreateLocationRequest;
  static const Record<R> record{
      Field("name", &R::Name),
      Field("description", &R::Description),
      Field("latitude", &R::Latitude),
      Field("longitude", &R::Longitude),
      Field("altitude", &R::Altitude),
  };
  return record;
}

const Record<CreateLocationResponse>& SyncJsonContext::CreateLocationResponse() {
  using R = Sync::CreateLocationResponse;
  // The created site is a single nested object read with the table of the list call. It stays
  // absent when the answer leaves it out, so test Location before use.
  static const Record<R> record{
      Field("success", &R::Success),
      Field("location", &R::Location, RecordOf(LocationRecord())),
      Field("message", &R::Message),
  };
  return record;
}

const Record<CreateEquipmentRequest>& SyncJsonContext::CreateEquipmentRequest() {
  using R = Sync::CreateEquipmentRequest;
  // Without a name and a sensor width the text holds just four keys: telescope, camera,
  // telescopeFocalLength and pixelSize. The focal length is sent as "telescopeFocalLength" but
  // comes back as "focalLength" in the equipment record, so the two tables cannot share entries.
  static const Record<R> record{
      Field("name", &R::Name).OmitWhenAbsent(),
      Field("telescope", &R::Telescope),
      Field("camera", &R::Camera),
      Field("telescopeFocalLength", &R::TelescopeFocalLength),
      Field("pixelSize", &R::PixelSize),
      Field("sensorWidth", &R::SensorWidth).OmitWhenAbsent(),
  };
  return record;
}

const Record<CreateEquipmentResponse>& SyncJsonContext::CreateEquipmentResponse() {
  using R = Sync::CreateEquipmentResponse;
  static const Record<R> record{
      Field("success", &R::Success),
      Field("equipment", &R::Equipment, RecordOf(EquipmentRecord())),
      Field("message", &R::Message),
  };
  return record;
}

const Record<BulkUploadResponse>& SyncJsonContext::BulkUploadResponse() {
  using R = Sync::BulkUploadResponse;
  // Failures has no default list, unlike the lists of the list answers: it is absent both when the
  // key is missing and when it is null, so check it before going through the refused records.
  static const Record<R> record{
      Field("success", &R::Success),
      Field("batchId", &R::BatchId),
      Field("received", &R::Received),
      Field("staged", &R::Staged),
      Field("failed", &R::Failed),
      Field("failures", &R::Failures, RecordOf(BulkUploadFailureRecord())),
      Field("error", &R::Error),
      Field("message", &R::Message),
  };
  return record;
}

const Record<StagingProgressResponse>& SyncJsonContext::StagingProgressResponse() {
  using R = Sync::StagingProgressResponse;
  // The keys inside "counts" are data, not members, so a new staging state arrives in the map
  // without a change here. Pending, Processing, Completed and Failed pick their numbers out of it.
  static const Record<R> record{
      Field("success", &R::Success),
      Field("batchId", &R::BatchId),
      Field("total", &R::Total),
      Field("counts", &R::Counts),
      Field("error", &R::Error),
      Field("message", &R::Message),
  };
  return record;
}

const Record<TokenExchangeRequest>& SyncJsonContext::TokenExchangeRequest() {
  using R = Sync::TokenExchangeRequest;
  // None of the three entries is omitted when absent, so the request carries the same keys each
  // time.
  static const Record<R> record{
      Field("token", &R::Token),
      Field("deviceName", &R::DeviceName),
      Field("installId", &R::InstallId),
  };
  return record;
}

const Record<TokenExchangeResponse>& SyncJsonContext::TokenExchangeResponse() {
  using R = Sync::TokenExchangeResponse;
  // There is no success flag in this answer. {} leaves all five members absent, so within the
  // record only the presence of ApiToken shows that a token was granted.
  static const Record<R> record{
      Field("apiToken", &R::ApiToken),
      Field("userId", &R::UserId),
      Field("username", &R::Username),
      Field("email", &R::Email),
      Field("expiresAt", &R::ExpiresAt),
  };
  return record;
}

// The search answers with a bare JSON array instead of an object, so the outermost contract is a
// list codec around the place record.
const SyncJsonContext::NominatimPlaceArrayCodec& SyncJsonContext::NominatimPlaceArray() {
  static const NominatimPlaceArrayCodec codec{RecordOf(NominatimPlaceRecord())};
  return codec;
}

const Record<NinaUploadRequest>& SyncJsonContext::NinaUploadRequest() {
  using R = Sync::NinaUploadRequest;
  // The spelling is mixed on purpose of the wire format: "Checksum" has a capital while "labels"
  // and the three part names start in lower case. A part that is absent as a whole is written as
  // one null, whereas a part that is present but empty is written as an object whose members are
  // null.
  static const Record<R> record{
      Field("imageMetaDataRecord", &R::ImageMetaDataRecord, RecordOf(ImageMetaDataRecordRecord())),
      Field("acquisitionMetaDataRecord", &R::AcquisitionMetaDataRecord,
            RecordOf(AcquisitionMetaDataRecordRecord())),
      Field("weatherRecord", &R::WeatherRecord, RecordOf(WeatherRecordRecord())),
      Field("Checksum", &R::Checksum),
      Field("labels", &R::Labels),
  };
  return record;
}

}  // namespace Brannic::App::Sync
