#include "service/NinaUploadRequest.h"

#include "service/SyncJsonContext.h"

namespace Brannic::App::Sync {

std::string NinaUploadRequest::ToJson() const {
  return SyncJsonContext::Write(*this, SyncJsonContext::NinaUploadRequest());
}

void NinaUploadRequest::AppendNdjsonLine(std::string& out) const {
  // The contract escapes every control character, so the text holds no raw
  // line break and the record stays one line.
  Json::Writer writer(SyncJsonContext::Default());
  SyncJsonContext::NinaUploadRequest().Write(writer, *this);
  out += writer.Text();
  out += '\n';
}

}  // namespace Brannic::App::Sync
