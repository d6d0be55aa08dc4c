#pragma once

// The records the program exchanges with the Corvane service and with the
// public place-name search. Plain data: public members in wire order, each
// with the default a new record holds and a member keeps when the JSON text
// leaves it out. Their JSON forms live in SyncJsonContext.
//
// Texts, lists, maps and nested records are std::optional even where the
// default is an empty text or list: a JSON null makes them absent, and the
// callers tell absent from empty (a list answer whose list is null, a name
// that is null). Computed members are functions; they are never read from
// JSON and never written.

#include <optional>

#include <QList>
#include <QMap>
#include <QString>

#include "engine/base/Dates.h"

namespace Brannic::App::Sync {

// One of the user's observing sites.
struct Location {
  qint64 Id = 0;  // the service's identifier; the upload's location parameter
  std::optional<QString> Name = QString();
  std::optional<QString> Description;
  double Latitude = 0;   // degrees, north positive
  double Longitude = 0;  // degrees, east positive
  double Altitude = 0;   // the site's elevation

  // The display text: the name (the empty text when absent).
  QString ToString() const;
};

struct LocationListResponse {
  bool Success = false;  // not looked at by the list call
  std::optional<QList<Location>> Locations = QList<Location>();
};

// One of the user's rigs. A measurement of 0 means the service gave none; the
// service may send null for any of the four, which reads as 0.
struct Equipment {
  qint64 Id = 0;  // the service's identifier; the upload's equipment parameter
  std::optional<QString> Name;
  std::optional<QString> Telescope;
  std::optional<QString> Camera;
  std::optional<QString> Focuser;
  std::optional<QString> FilterWheel;
  std::optional<QString> Mount;
  double FocalLength = 0;   // millimetres
  double PixelSize = 0;     // micrometres
  double SensorWidth = 0;   // millimetres
  double SensorHeight = 0;  // millimetres

  // Name unchanged when it is not blank; otherwise the non-blank ones of
  // Telescope and Camera joined by " · "; the empty text when both are blank.
  // Blank: absent, empty or only white space.
  QString DisplayName() const;
  QString ToString() const { return DisplayName(); }
};

struct EquipmentListResponse {
  bool Success = false;  // not looked at by the list call
  std::optional<QList<Equipment>> Equipments = QList<Equipment>();
};

// One of the user's imaging projects.
struct Project {
  qint64 Id = 0;  // 0 marks the "+ New project" choice
  std::optional<QString> Name = QString();
  std::optional<QString> TargetName;
  std::optional<double> Ra;   // right ascension of the target, degrees
  std::optional<double> Dec;  // declination of the target, degrees
  std::optional<qint64> LocationId;
  std::optional<qint64> EquipmentId;
  std::optional<QString> Status;
  bool Collaboration = false;  // shared with other users
  bool Owned = false;
  std::optional<double> TotalExposureTime;
  std::optional<QList<qint64>> MosaicIds = QList<qint64>();
  std::optional<QList<qint64>> PanelIds = QList<qint64>();
  std::optional<qint64> FrameCount;

  // PanelIds holds at least one element (an absent list counts as empty).
  bool IsMosaic() const;
  bool IsNew() const { return Id == 0; }
  // Name, followed by " (shared)" for a collaboration.
  QString ToString() const;

  // The one shared "+ New project" choice (Id 0), made on first use and never
  // changed; it is never sent. Thread-safe.
  static const Project& NewProject();
};

struct ProjectListResponse {
  bool Success = false;  // not looked at by the list call
  std::optional<QList<Project>> Projects = QList<Project>();
};

// A new site proposed by the Upload tab. All five members are always written.
struct CreateLocationRequest {
  std::optional<QString> Name = QString();
  std::optional<QString> Description = QString();
  double Latitude = 0;
  double Longitude = 0;
  double Altitude = 0;
};

struct CreateLocationResponse {
  bool Success = false;
  std::optional<Sync::Location> Location;
  std::optional<QString> Message;  // shown when the creation failed
};

// A new rig proposed by the Upload tab. Name and SensorWidth are left out of
// the JSON text, name and all, while absent.
struct CreateEquipmentRequest {
  std::optional<QString> Name;
  std::optional<QString> Telescope = QString();
  std::optional<QString> Camera = QString();
  double TelescopeFocalLength = 0;  // millimetres
  double PixelSize = 0;             // micrometres
  std::optional<double> SensorWidth;  // millimetres
};

struct CreateEquipmentResponse {
  bool Success = false;
  std::optional<Sync::Equipment> Equipment;
  std::optional<QString> Message;  // shown when the creation failed
};

// One record the service refused in a bulk upload.
struct BulkUploadFailure {
  qint32 Index = 0;  // position in the upload as the service counts it
  std::optional<QString> Error;
  std::optional<QString> Message;
};

// The service's answer to one bulk upload.
struct BulkUploadResponse {
  bool Success = false;
  std::optional<QString> BatchId;  // the staging progress is asked for under it
  qint32 Received = 0;
  qint32 Staged = 0;
  qint32 Failed = 0;
  std::optional<QList<BulkUploadFailure>> Failures;
  std::optional<QString> Error;
  std::optional<QString> Message;
};

// The state of a staged batch.
struct StagingProgressResponse {
  bool Success = false;
  std::optional<QString> BatchId;
  qint64 Total = 0;
  std::optional<QMap<QString, qint64>> Counts;  // records per staging state; keys compare exactly
  std::optional<QString> Error;
  std::optional<QString> Message;

  // The count under "pending", "processing", "completed" and "failed"; 0 when
  // Counts is absent or lacks the key.
  qint64 Pending() const { return CountOf(QStringLiteral("pending")); }
  qint64 Processing() const { return CountOf(QStringLiteral("processing")); }
  qint64 Completed() const { return CountOf(QStringLiteral("completed")); }
  qint64 Failed() const { return CountOf(QStringLiteral("failed")); }

 private:
  qint64 CountOf(const QString& key) const;
};

// The one-time sign-in token offered for an API token.
struct TokenExchangeRequest {
  std::optional<QString> Token = QString();
  std::optional<QString> DeviceName = QStringLiteral("Corvane app");
  std::optional<QString> InstallId;  // written as null when absent
};

struct TokenExchangeResponse {
  std::optional<QString> ApiToken;  // a secret
  std::optional<qint64> UserId;
  std::optional<QString> Username;
  std::optional<QString> Email;
  std::optional<Engine::UtcTime> ExpiresAt;
};

// One element of the place-name search's answer; both coordinates come as
// decimal texts.
struct NominatimPlace {
  std::optional<QString> Lat = QString();
  std::optional<QString> Lon = QString();
  std::optional<QString> DisplayName = QString();
};

}  // namespace Brannic::App::Sync
