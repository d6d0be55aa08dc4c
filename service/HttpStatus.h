#pragma once

#include <QString>

namespace Brannic::App::Sync {

// The one-word name of an HTTP status code as the service client writes it
// ("NotFound", "InternalServerError"); a code without a name gives its
// decimal number, so that the number then stands twice in a message.
QString HttpStatusName(int code);

// The code, a blank and its name, as messages and the log write a status:
// "404 NotFound".
QString HttpStatusText(int code);

}  // namespace Brannic::App::Sync
