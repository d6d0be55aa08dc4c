/*
 * Detaches tasks by awaiting them in a coroutine that catches what they throw, and turns exception
 * pointers into text.
 */
#include "viewmodels/FireAndForget.h"

#include <stdexcept>

#include "storage/CrashReports.h"

namespace Brannic::App::ViewModels {

namespace {

QCoro::Task<> Watch(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    CrashReports::ReportBackgroundFailure(std::current_exception());
  }
}

}  // namespace

void FireAndForget(QCoro::Task<> task) { Watch(std::move(task)); }

QString ErrorMessage(const std::exception_ptr& error) {
  try {
    // A null pointer skips the rethrow and falls through to the text at the end.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

}  // namespace Brannic::App::ViewModels
