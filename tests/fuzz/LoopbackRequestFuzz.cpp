// Fuzz target: the first bytes of a request to the sign-in's loopback
// listener, through the function the listener's wait calls on them (request
// target, then the token and state of its query), and the masked target the
// wait logs. A value found must be one that a query piece carries.
#include <QByteArray>

#include "FuzzSupport.h"
#include "service/CorvaneAuth.h"
#include "service/LoopbackInbox.h"
#include "storage/SyncLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Brannic::App::Sync;
  // The listener looks at one read of at most kReadSize bytes.
  const std::size_t taken = std::min(size, static_cast<std::size_t>(LoopbackInbox::kReadSize));
  const QByteArray firstRead(reinterpret_cast<const char*>(data), static_cast<qsizetype>(taken));
  const CorvaneAuth::LoopbackRequest request = CorvaneAuth::ReadLoopbackRequest(firstRead);
  if ((request.Token || request.State) && !request.Target.contains(u'='))
    Corvane::Fuzz::Fail("loopback", "a value from a target without \"=\"");
  (void)SyncLog::Redact(request.Target);
  return 0;
}
