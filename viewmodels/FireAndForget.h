#pragma once

#include <exception>

#include <QString>

#include <qcoro/qcorotask.h>

namespace Brannic::App::ViewModels {

// Lets `task` run on without anyone awaiting it. A failure it ends with, which
// an unawaited task would otherwise drop, goes to crash reporting as a failed
// background task; the program goes on.
void FireAndForget(QCoro::Task<> task);

// The message of an error for a status line: what() of a standard exception,
// "unknown error" for anything else.
QString ErrorMessage(const std::exception_ptr& error);

}  // namespace Brannic::App::ViewModels
