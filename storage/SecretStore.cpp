#include "storage/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <qt6keychain/keychain.h>

#include "storage/SyncPaths.h"

namespace Brannic::App::Sync {
namespace {

const QString kNoEventLoop = QStringLiteral("The secret store needs a running application object.");

// Runs one QtKeychain job to its end. The job reports through a signal, so
// the caller's thread spins a local event loop until it has.
bool Run(QKeychain::Job& job) {
  if (QCoreApplication::instance() == nullptr) return false;
  job.setAutoDelete(false);
  job.setInsecureFallback(false);  // a secret never goes to a plain-text file
  bool done = false;
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    done = true;
    loop.quit();
  });
  job.start();
  if (!done) loop.exec();
  return done;
}

QString ErrorText(const QKeychain::Job& job) {
  const QString text = job.errorString();
  return text.isEmpty() ? QStringLiteral("The secret store reported error %1.").arg(static_cast<int>(job.error()))
                        : text;
}

}  // namespace

SecretStore::ReadResult SecretStore::Read(const QString& key) {
  QKeychain::ReadPasswordJob job(SyncPaths::FolderName());
  job.setKey(key);
  ReadResult result;
  if (!Run(job)) {
    result.error = kNoEventLoop;
  } else if (job.error() == QKeychain::NoError) {
    result.status = Status::Found;
    result.value = job.textData();
  } else if (job.error() == QKeychain::EntryNotFound) {
    result.status = Status::NotFound;
  } else {
    result.error = ErrorText(job);
  }
  return result;
}

std::optional<QString> SecretStore::Write(const QString& key, const QString& value) {
  QKeychain::WritePasswordJob job(SyncPaths::FolderName());
  job.setKey(key);
  job.setTextData(value);
  if (!Run(job)) return kNoEventLoop;
  if (job.error() != QKeychain::NoError) return ErrorText(job);
  return std::nullopt;
}

std::optional<QString> SecretStore::Remove(const QString& key) {
  QKeychain::DeletePasswordJob job(SyncPaths::FolderName());
  job.setKey(key);
  if (!Run(job)) return kNoEventLoop;
  if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) return ErrorText(job);
  return std::nullopt;
}

}  // namespace Brannic::App::Sync
