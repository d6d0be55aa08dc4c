#pragma once

#include <QString>

namespace Corvane::App {

// The lock that lets one instance run per user: an exclusive flock(2) on
// "uploader.lock" in the local data folder, held for the life of the process.
// Nothing is ever written to the file and it is never deleted; the kernel
// drops the lock when the process ends in any way, so a crashed instance never
// blocks the next start. The descriptor is close-on-exec, so programs the
// process starts (a browser for the sign-in) never inherit the lock.
class SingleInstanceLock {
 public:
  enum class Outcome {
    Held,  // this process holds the lock
    Busy,  // another process holds it, or an input/output error stopped us
  };

  SingleInstanceLock() = default;
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // Creates `folder` (missing parents too, each 0700), opens or creates
  // "uploader.lock" in it (0600) and takes the lock without waiting.
  // Denied access (EACCES, EPERM) is not an input/output error: it throws
  // Engine::Error "UnauthorizedAccessException", for the crash handler.
  Outcome Acquire(const QString& folder);

  // Closes the descriptor, which releases the lock. A second call does nothing.
  void Release();

  static constexpr char kFileName[] = "uploader.lock";

 private:
  int m_fd = -1;
};

}  // namespace Corvane::App
