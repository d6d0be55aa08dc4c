#include "service/CorvaneAuth.h"

namespace Brannic::App::Sync {

CorvaneAuth::CorvaneAuth(HttpClient& http) : m_http(http) {}

}  // namespace Brannic::App::Sync
