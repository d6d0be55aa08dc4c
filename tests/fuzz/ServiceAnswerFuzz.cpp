// Fuzz target: an answer body of the service (or of the place search) as the
// client reads it: decoded to text, then read through every answer contract,
// the error-message reader and the first-line cut. The client turns a
// Json::ReadError into a message for the user; any other exception would
// escape it and is a finding.
#include <QString>

#include "JsonFuzz.h"
#include "service/CorvaneAuth.h"
#include "service/CorvaneClient.h"
#include "service/SyncJsonContext.h"

namespace {

using Brannic::App::Sync::SyncJsonContext;

template <typename T>
void Answer(std::string_view text, const Brannic::App::Json::Record<T>& contract) {
  Corvane::Fuzz::ReadOnly(text, [&](std::string_view t) { return SyncJsonContext::Read(t, contract); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Brannic::App::Sync;
  // HttpResponse::Body: the bytes decoded as UTF-8 (the client's default).
  const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::string text = body.toStdString();
  Answer(text, SyncJsonContext::LocationListResponse());
  Answer(text, SyncJsonContext::EquipmentListResponse());
  Answer(text, SyncJsonContext::ProjectListResponse());
  Answer(text, SyncJsonContext::CreateLocationResponse());
  Answer(text, SyncJsonContext::CreateEquipmentResponse());
  Answer(text, SyncJsonContext::BulkUploadResponse());
  Answer(text, SyncJsonContext::StagingProgressResponse());
  Answer(text, SyncJsonContext::TokenExchangeResponse());
  Corvane::Fuzz::ReadOnly(text, [](std::string_view t) { return SyncJsonContext::ReadNominatimPlaces(t); });
  (void)CorvaneAuth::ServerMessage(body);
  (void)CorvaneClient::FirstLine(body);
  return 0;
}
