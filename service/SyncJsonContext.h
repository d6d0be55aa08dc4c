#pragma once

// The JSON contract of every service message and of the upload record.
//
// Compact output (no white space), UTF-8 without a byte-order mark; texts with
// the HTML-safe escapes (non-ASCII and "&'+<>`\"" as \u escapes), so one
// record never holds a raw line break; every member written, absent ones as
// null, except CreateEquipmentRequest's "name" and "sensorWidth", which are
// left out while absent. Reading: names compare exactly, unknown members are
// skipped with their whole value, numbers only from JSON numbers (a double
// also takes "NaN", "Infinity" and "-Infinity"), nesting at most 64 levels,
// one value per text. Any value that does not fit fails the whole read with
// one Json::ReadError; nothing partly read is handed on.
//
// Every function returns an immutable contract made on first use; reading and
// writing through them is safe from any thread.

#include <optional>
#include <string>
#include <string_view>

#include <QList>

#include "service/NinaUploadRequest.h"
#include "service/ServiceMessages.h"
#include "storage/json/JsonContract.h"

namespace Brannic::App::Sync {

class SyncJsonContext {
 public:
  using NominatimPlaceArrayCodec =
      Json::ListCodec<Json::RecordCodec<NominatimPlace>, QList<NominatimPlace>>;

  static const Json::Options& Default();

  static const Json::Record<Sync::LocationListResponse>& LocationListResponse();
  static const Json::Record<Sync::EquipmentListResponse>& EquipmentListResponse();
  static const Json::Record<Sync::ProjectListResponse>& ProjectListResponse();
  static const Json::Record<Sync::CreateLocationRequest>& CreateLocationRequest();
  static const Json::Record<Sync::CreateLocationResponse>& CreateLocationResponse();
  static const Json::Record<Sync::CreateEquipmentRequest>& CreateEquipmentRequest();
  static const Json::Record<Sync::CreateEquipmentResponse>& CreateEquipmentResponse();
  static const Json::Record<Sync::BulkUploadResponse>& BulkUploadResponse();
  static const Json::Record<Sync::StagingProgressResponse>& StagingProgressResponse();
  static const Json::Record<Sync::TokenExchangeRequest>& TokenExchangeRequest();
  static const Json::Record<Sync::TokenExchangeResponse>& TokenExchangeResponse();
  static const NominatimPlaceArrayCodec& NominatimPlaceArray();
  static const Json::Record<Sync::NinaUploadRequest>& NinaUploadRequest();

  // Reads one message. nullopt for the JSON literal null; throws
  // Json::ReadError when the text is unreadable (the message never quotes it).
  template <typename T>
  static std::optional<T> Read(std::string_view utf8, const Json::Record<T>& contract) {
    return Json::Deserialize(utf8, contract, Default());
  }
  static std::optional<QList<NominatimPlace>> ReadNominatimPlaces(std::string_view utf8) {
    return Json::Deserialize(utf8, NominatimPlaceArray(), Default());
  }

  // The compact JSON text of one message. Never fails for these records.
  template <typename T>
  static std::string Write(const T& value, const Json::Record<T>& contract) {
    return Json::Serialize(contract, value, Default());
  }
};

}  // namespace Brannic::App::Sync
